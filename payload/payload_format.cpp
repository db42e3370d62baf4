#include "payload/payload_format.h"

namespace payload {

namespace {
// Volatile, so that the compiler cannot fold the halves into the whole
// word at build time.
volatile uint32_t g_lowTop = 0xBF000000u;
volatile uint32_t g_highTop = 0xAA000000u;
}  // namespace

uint32_t markerLow() { return g_lowTop | 0x006CD207u; }
uint32_t markerHigh() { return g_highTop | 0x00AB5921u; }

}  // namespace payload
