#!/bin/bash
# Lists the instructions of the object files of one kernel tier that its
# instruction set does not have, and fails when there is any:
#
#   tier_instructions.sh OBJDUMP mmx|mmxext OBJECT...
#
# OBJDUMP is GNU objdump or llvm-objdump.
#
# (an argument may hold several objects separated by ';', as CMake lists
# them)
# Neither tier may hold an SSE2 instruction: anything on an XMM register
# but the SSE moves and single-precision operations, and the 64-bit integer
# operations SSE2 added to the MMX registers; nor any x87 instruction,
# which works on the registers MMX uses (and alters the bytes of a
# signalling NaN that it moves). The MMX tier may hold no MMXEXT
# instruction either.
set -u
objdump=$1 tier=$2
shift 2
case $tier in
  mmx | mmxext) ;;
  *) echo "unknown tier $tier" >&2; exit 2 ;;
esac
sse1='^(movaps|movups|movss|movlps|movhps|movhlps|movlhps|movmskps|movntps|(add|sub|mul|div|rcp|sqrt|rsqrt|max|min)(ps|ss)|cmp[a-z]*(ps|ss)|u?comiss|(and|andn|or|xor)ps|shufps|unpck[hl]ps|cvtpi2ps|cvtt?ps2pi|cvtsi2ss[lq]?|cvtt?ss2si[lq]?)$'
sse2_on_mmx='^(paddq|psubq|pmuludq|movnti[lq]?|lfence|mfence|clflush|movq2dq|movdq2q)$'
mmxext='^(pavgb|pavgw|pmaxsw|pmaxub|pminsw|pminub|pmovmskb|pmulhuw|psadbw|pshufw|pextrw|pinsrw|maskmovq|movntq|sfence|prefetch(nta|t0|t1|t2))$'
objects=()
for arg in "$@"; do
  IFS=';' read -ra listed <<<"$arg"
  objects+=("${listed[@]}")
done
if [ ${#objects[@]} -eq 0 ]; then
  echo "no objects given" >&2
  exit 2
fi
status=0
for object in "${objects[@]}"; do
  found=$("$objdump" -d --no-show-raw-insn "$object" | awk -v sse1="$sse1" -v sse2="$sse2_on_mmx" -v ext="$mmxext" -v tier="$tier" -F'\t' '
    NF >= 2 && $1 ~ /^ *[0-9a-f]+: *$/ {
      # GNU objdump gives the operands with the mnemonic, llvm-objdump in a
      # field of their own.
      insn = $2
      for (i = 3; i <= NF; ++i) insn = insn " " $i
      split(insn, words, " ")
      op = words[1]
      if ((index(insn, "%xmm") && op !~ sse1) || op ~ sse2 || op ~ /^f/ || (tier == "mmx" && op ~ ext)) print "  " insn
    }' | sort | uniq -c)
  if [ -n "$found" ]; then
    echo "$object: instructions outside the $tier set:"
    echo "$found"
    status=1
  fi
done
[ $status -eq 0 ] && echo "${#objects[@]} $tier objects: no instruction outside the set"
exit $status
