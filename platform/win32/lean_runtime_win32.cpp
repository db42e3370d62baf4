// Slimmer C++ run-time pieces for a program built on applicationMain, which
// catches no exception but std::bad_alloc.
//
// libstdc++ reports a broken precondition of its containers and strings
// (too long, out of range) by throwing std::length_error and the like. Its
// own thrower object drags in copy-on-write strings, the exception classes
// of <stdexcept> and their formatting, and the default terminate handler
// drags in the C++ name demangler; together more than 100 KiB of the
// statically linked stub. An uncaught exception ends the program in
// std::terminate either way, so these definitions, which the linker takes
// in place of the library's, abort at once instead. std::bad_alloc is
// still thrown as such: the XML layer catches it.
#include <cstdlib>
#include <new>

namespace std {

void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }

}  // namespace std

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
