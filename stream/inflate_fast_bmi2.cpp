// The fast loop built for BMI2 (x86 builds; see stream/CMakeLists.txt):
// shifts by a register amount without the flags dependency (shrx, shlx)
// and bit-field extraction in one instruction (bzhi), which shorten the
// chain from one table lookup to the next.
#include "stream/inflate_fast.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__BMI2__)

#include "stream/inflate_fast_impl.h"

namespace inflate_fast {

bool bmi2Compiled() { return true; }

Stop runBmi2(Loop& loop) { return runFastLoop(loop); }

}  // namespace inflate_fast

#else

namespace inflate_fast {

bool bmi2Compiled() { return false; }

Stop runBmi2(Loop& loop) { return runPortable(loop); }

}  // namespace inflate_fast

#endif
