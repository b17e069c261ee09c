/*
 * Opens the built library with every symbol resolved at once, then closes it.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(LibraryLoad, LoadsAndUnloads) {
  void* lib = dlopen(QZ_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
