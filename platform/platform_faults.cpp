// State of the test-only fault switches, shared by both backends.
#include "platform/platform_faults.h"

namespace platform {
namespace testing {

namespace {
bool g_failCryptProvider = false;
uint32_t g_ansiCodePage = 0;
uint32_t g_windowsMajorVersion = 0;
}  // namespace

void failCryptProvider(bool fail) { g_failCryptProvider = fail; }

void overrideAnsiCodePage(uint32_t codePage) { g_ansiCodePage = codePage; }

void overrideWindowsMajorVersion(uint32_t major) { g_windowsMajorVersion = major; }

}  // namespace testing

namespace faults {
bool cryptProviderFails() { return testing::g_failCryptProvider; }
uint32_t ansiCodePageOverride() { return testing::g_ansiCodePage; }
uint32_t windowsMajorVersionOverride() { return testing::g_windowsMajorVersion; }
}  // namespace faults

}  // namespace platform
