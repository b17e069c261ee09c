// dvrsim: a simulated DVR server or network camera on this machine, for demos
// and manual tests of the stream clients. Runs until interrupted.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dvrsim/mpeg4_source.h"
#include "dvrsim/records.h"
#include "dvrsim/script.h"
#include "dvrsim/server.h"

namespace {

// Printed to stdout with status 0 for --help, and to stderr after the reason for each command-line
// error.
const char kUsage[] =
    "usage: dvrsim dvr|camera [options]\n"
    "  --address A           listen address (dvr 127.0.0.1, camera 127.0.0.2)\n"
    "  --port P              dvr: listen port (9000); camera: base port (8000), stream on P+1,\n"
    "                        login on 5505\n"
    "  --h264 FILE           main stream from a raw H.264 (Annex B) file, 25 fps, audio between\n"
    "  --sub-h264 FILE       sub stream from another H.264 file\n"
    "  --mpeg4 FILE          main stream from an MPEG-4 part 2 elementary stream, one VOP a\n"
    "                        record; sets --codec 0 and both sizes to its VOL's (later options\n"
    "                        override)\n"
    "  --recording FILE      records of a recording file (.dvf)\n"
    "  --files DIR           answer file requests from the recording files below DIR, by their\n"
    "                        DVR path (\\ separated): head, records paced by their time stamps,\n"
    "                        close after the last (a path that names no file: close at once)\n"
    "  --script FILE         records from a script (\"video LENGTH [key] [motion]\", \"audio LENGTH\")\n"
    "  --version N --width W --height H --sub-width W --sub-height H\n"
    "  --codec N --device N --mark N        stream reply fields\n"
    "  --chunk per-record|coalesce:N|fixed:N|random:MIN-MAX\n"
    "  --reply-piece N --pause MS --paced --loop --close-at-end\n"
    "  --close-after N --reset-after N --stall-after N --never-answer --refuse\n"
    "  --silent-after N      connections after the first N are never answered\n"
    "  --length-fault N:LEN --stream-bits N:BITS --short-audio N:LEN\n"
    "  --login accepted|refused|short|none|never   (camera)\n"
    "  --login-reply LEN --login-piece N --login-pause MS   (camera) reply length and pieces\n"
    "  --motion N:M[,N:M...]  (camera) N video records with motion byte M, period after period\n";

// Never returns, so callers such as Pair and Load use their values only after the checks have
// passed.
[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "dvrsim: %s\n%s", why.c_str(), kUsage);
  std::exit(2);
}

// Base 0 accepts "0x400" as hex and "010" as octal 8. The empty check is needed because strtol
// leaves end on the terminator of "", which would otherwise pass as 0.
long Number(const std::string& text) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || v < 0) Usage("not a number: " + text);
  return v;
}

// "N:V" into two numbers.
void Pair(const std::string& text, int* n, long* v) {
  // Splits at the first colon, so in "3:4:5" the value part "4:5" is rejected by Number.
  size_t colon = text.find(':');
  if (colon == std::string::npos) Usage("expected N:VALUE, got " + text);
  *n = static_cast<int>(Number(text.substr(0, colon)));
  *v = Number(text.substr(colon + 1));
}

// kind is the option that named the file; anything other than the H.264 and recording options
// loads a script.
dvrsim::Records Load(const std::string& kind, const std::string& path) {
  std::string error;
  dvrsim::Records r;
  if (kind == "--h264" || kind == "--sub-h264") {
    dvrsim::MediaOptions o;
    // The sub stream's records carry stream id 1 and the main stream's 0.
    o.streamId = kind == "--sub-h264" ? 1 : 0;
    r = dvrsim::LoadH264(path, o, &error);
  } else if (kind == "--recording") {
    r = dvrsim::LoadRecordingFile(path, &error);
  } else {
    r = dvrsim::LoadRecordScript(path, &error);
  }
  // An empty result counts as failure and exits with the loader's message.
  if (r.empty()) Usage(error);
  return r;
}

// "N:M,N:M..." into motion periods.
std::vector<dvrsim::MotionPeriod> MotionPeriods(const std::string& text) {
  std::vector<dvrsim::MotionPeriod> periods;
  size_t at = 0;
  // Using <= processes the piece after the last comma. "10:1,5:0" (8 characters) gives "10:1",
  // then at = 5 and "5:0", then at = 9 ends the loop. A trailing comma yields an empty piece,
  // which Pair rejects.
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    int n;
    long m;
    Pair(text.substr(at, comma - at), &n, &m);
    // Number already rejects negatives, so 0..255 is all that fits the motion byte.
    if (m > 255) Usage("a motion byte is 0..255: " + text);
    periods.push_back({n, static_cast<BYTE>(m)});
    at = comma + 1;
  }
  return periods;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Usage("say dvr or camera");
  const std::string mode = argv[1];
  // --help works as the first argument as well as after the mode.
  if (mode == "--help" || mode == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (mode != "dvr" && mode != "camera") Usage("unknown kind " + mode);
  dvrsim::CameraConfig cam;
  // s is a reference into cam.stream, so every stream option below configures both modes: the DVR
  // server uses s alone, the camera uses the whole of cam.
  dvrsim::ServerConfig& s = cam.stream;
  s.address = mode == "dvr" ? "127.0.0.1" : "127.0.0.2";
  cam.address = s.address;
  s.port = 9000;
  cam.port = 8000;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument by advancing i, so the loop skips over it.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    int n;
    long v;
    if (a == "--address") {
      s.address = cam.address = value();
    } else if (a == "--port") {
      // In camera mode this is the base port; the stream is served on port + 1.
      s.port = cam.port = static_cast<uint16_t>(Number(value()));
    } else if (a == "--mpeg4") {
      std::string error;
      // Sets streams[0], codec 0 and both picture sizes at once. Options are applied in order, so
      // a later --codec or --width overrides them.
      if (!dvrsim::LoadMpeg4Dvr(value(), dvrsim::MediaOptions(), &s, &error)) Usage(error);
    } else if (a == "--h264" || a == "--recording" || a == "--script") {
      // A later source option replaces whatever an earlier one loaded into the main stream.
      s.streams[0] = Load(a, value());
    } else if (a == "--files") {
      s.fileFolder = value();
    } else if (a == "--sub-h264") {
      s.streams[1] = Load(a, value());
    } else if (a == "--version") {
      s.reply.version = static_cast<BYTE>(Number(value()));
    } else if (a == "--width" || a == "--sub-width") {
      // The bool indexes the pair: 0 for the main stream, 1 for the sub stream.
      s.reply.width[a == "--sub-width"] = static_cast<WORD>(Number(value()));
    } else if (a == "--height" || a == "--sub-height") {
      s.reply.height[a == "--sub-height"] = static_cast<WORD>(Number(value()));
    } else if (a == "--codec") {
      s.reply.codecType = static_cast<BYTE>(Number(value()));
    } else if (a == "--device") {
      s.reply.deviceType = static_cast<BYTE>(Number(value()));
    } else if (a == "--mark") {
      s.reply.markId = static_cast<DWORD>(Number(value()));
    } else if (a == "--chunk") {
      std::string c = value();
      if (c == "per-record") {
        s.delivery.mode = dvrsim::Chunking::kPerRecord;
      } else if (c.rfind("coalesce:", 0) == 0) {
        s.delivery.mode = dvrsim::Chunking::kCoalesced;
        s.delivery.coalesce = static_cast<size_t>(Number(c.substr(9)));
      } else if (c.rfind("fixed:", 0) == 0) {
        s.delivery.mode = dvrsim::Chunking::kFixed;
        s.delivery.chunk = static_cast<size_t>(Number(c.substr(6)));
      } else if (c.rfind("random:", 0) == 0 && c.find('-') != std::string::npos) {
        s.delivery.mode = dvrsim::Chunking::kRandom;
        // "random:3-9" gives substr(7, 1), "3", and the text after the first dash, "9".
        s.delivery.minChunk = static_cast<size_t>(Number(c.substr(7, c.find('-') - 7)));
        s.delivery.maxChunk = static_cast<size_t>(Number(c.substr(c.find('-') + 1)));
      } else {
        Usage("bad --chunk " + c);
      }
      // Rejects a fixed size of 0, and also a minimum of 0 or a maximum below the minimum whatever
      // the mode, so "random:5-2" fails.
      if ((s.delivery.mode == dvrsim::Chunking::kFixed && s.delivery.chunk == 0) ||
          s.delivery.minChunk == 0 || s.delivery.maxChunk < s.delivery.minChunk) {
        Usage("bad --chunk " + c);
      }
    } else if (a == "--reply-piece") {
      s.delivery.replyPiece = static_cast<size_t>(Number(value()));
    } else if (a == "--pause") {
      s.delivery.pauseMs = static_cast<DWORD>(Number(value()));
    } else if (a == "--paced") {
      s.delivery.paced = true;
    } else if (a == "--loop") {
      s.delivery.loop = true;
    } else if (a == "--close-at-end") {
      s.delivery.closeAtEnd = true;
    } else if (a == "--close-after") {
      s.faults.closeAfter = static_cast<int>(Number(value()));
    } else if (a == "--reset-after") {
      s.faults.resetAfter = static_cast<int>(Number(value()));
    } else if (a == "--stall-after") {
      s.faults.stallAfter = static_cast<int>(Number(value()));
    } else if (a == "--never-answer") {
      s.faults.neverAnswer = true;
    } else if (a == "--silent-after") {
      s.faults.silentAfter = static_cast<int>(Number(value()));
    } else if (a == "--refuse") {
      s.faults.refuse = true;
    } else if (a == "--length-fault") {
      // "--length-fault 5:100" sets lengthFaultAt 5 and faultLength 100; the other N:VALUE faults
      // split the same way.
      Pair(value(), &n, &v);
      s.faults.lengthFaultAt = n;
      s.faults.faultLength = static_cast<DWORD>(v);
    } else if (a == "--stream-bits") {
      Pair(value(), &n, &v);
      s.faults.streamBitsAt = n;
      s.faults.streamBits = static_cast<BYTE>(v);
    } else if (a == "--short-audio") {
      Pair(value(), &n, &v);
      s.faults.shortAudioAt = n;
      s.faults.shortAudioLength = static_cast<size_t>(v);
    } else if (a == "--login") {
      std::string l = value();
      using dvrsim::LoginAnswer;
      if (l == "accepted") cam.login = LoginAnswer::kAccepted;
      else if (l == "refused") cam.login = LoginAnswer::kRefused;
      else if (l == "short") cam.login = LoginAnswer::kShort;
      else if (l == "none") cam.login = LoginAnswer::kNone;
      else if (l == "never") cam.login = LoginAnswer::kNever;
      else Usage("bad --login " + l);
    } else if (a == "--login-reply") {
      cam.loginReplyLength = static_cast<size_t>(Number(value()));
    } else if (a == "--login-piece") {
      cam.loginReplyPiece = static_cast<size_t>(Number(value()));
    } else if (a == "--login-pause") {
      cam.loginPauseMs = static_cast<DWORD>(Number(value()));
    } else if (a == "--motion") {
      // A later --motion replaces the earlier list rather than adding to it.
      s.delivery.motion = MotionPeriods(value());
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      Usage("unknown option " + a);
    }
  }
  // Either a main stream source or a file folder is required; --sub-h264 alone is not enough.
  if (s.streams[0].empty() && s.fileFolder.empty()) Usage("give --h264, --mpeg4, --recording, --script or --files");

  // Wait for SIGINT or SIGTERM on this thread; the servers' threads start
  // with both blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::string error;
  if (mode == "dvr") {
    // The server lives in this block, so it is destroyed when the block ends after the signal.
    dvrsim::StreamServer server(s);
    if (!server.Start(&error)) Usage(error);
    std::printf("dvrsim: DVR on %s:%u, %zu records\n", s.address.c_str(), server.Port(), s.streams[0].size());
    std::fflush(stdout);
    int sig;
    // Returns once SIGINT or SIGTERM is pending; both were blocked above, as sigwait needs.
    sigwait(&stopSignals, &sig);
  } else {
    dvrsim::CameraSim camera(cam);
    if (!camera.Start(&error)) Usage(error);
    // The camera's stream is printed as cam.port + 1, matching the base-port rule of --port.
    std::printf("dvrsim: camera on %s, login %u, stream %u, %zu records\n", cam.address.c_str(), cam.loginPort,
                cam.port + 1, s.streams[0].size());
    std::fflush(stdout);
    int sig;
    sigwait(&stopSignals, &sig);
  }
  return 0;
}
