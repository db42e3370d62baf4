// The fast loop, portable build, and the choice between the variants.
#include "stream/inflate_fast.h"

#include "crypto/x86/cpu_features.h"
#include "stream/inflate_fast_impl.h"

namespace inflate_fast {

Stop runPortable(Loop& loop) { return runFastLoop(loop); }

Stop run(Loop& loop) {
  // cpuFeatures() is all false off x86 and with TAVLIN_DISABLE_CPU_FEATURES=1.
  static const bool bmi2 = bmi2Compiled() && cpuFeatures().bmi2;
  return bmi2 ? runBmi2(loop) : runPortable(loop);
}

}  // namespace inflate_fast
