// Where this build keeps its pieces: the checkout, the built programs, the
// test machines' root and the folders the fixtures fill.
//
// CMake writes the values into one generated source of the build tree, so
// that no other object holds an absolute path of a checkout: the compiler
// cache keys every other file on its text alone, and a clone in another
// folder reuses what an earlier build compiled.
#pragma once

namespace nv::testing {

extern const char* const kSourceDir;       // the checkout
extern const char* const kBinary;          // the built norvane
extern const char* const kGoldenRoot;      // the Debian root of the test machines
extern const char* const kNodeRepo;        // the node agent's package repository (tests/node)
extern const char* const kPackageDir;      // where the test package_deb writes the .deb
extern const char* const kStepsPtyDriver;  // the ui tests' pseudo-terminal driver
extern const char* const kJmespathSuite;   // the JMESPath compliance suite

}  // namespace nv::testing
