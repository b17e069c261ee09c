// Marks what libqzstream.so exports; everything else is hidden.
#pragma once

#define QZ_API __attribute__((visibility("default")))
