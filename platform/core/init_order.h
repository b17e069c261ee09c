// The order of load-time initialisation.
//
// A namespace-scope object of the layer that needs code to be made is
// marked QZ_PLATFORM_INIT: it is made before every load-time step of the
// code that uses the layer (which takes priorities from 102 on), so a
// library's constructor finds it made whatever the link order, and it is
// destroyed after all of them, at unload as at exit. Objects that need no
// code (constant-initialised ones) need no mark.
#pragma once

#define QZ_PLATFORM_INIT __attribute__((init_priority(101)))

namespace core {

// Holds an object that is never destroyed, for one that other threads may
// still use while the process exits. It takes nothing from the heap, so a
// library that holds it leaves nothing behind when it is unloaded.
template <class T>
union Immortal {
  Immortal() : value() {}
  ~Immortal() {}
  T value;
};

}  // namespace core
