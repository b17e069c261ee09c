// Marks what libqzstream.so exports; everything else is hidden.
#pragma once

#define QZ_API __attribute__((visibility("default")))

// Members of exported classes that stay inside the library.
#define QZ_LOCAL __attribute__((visibility("hidden")))
