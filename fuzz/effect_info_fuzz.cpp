// The information reply, as Open FX takes it: parsed into the effect number and versions
// (the firmware version reaches a main-window label), then the number named from the
// effect list. Input: the reply's bytes.
#include "platform/Guard.h"
#include "protocol/Catalogue.h"
#include "protocol/EffectInfo.h"
#include "support/FuzzProgram.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  start_fuzz_program();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    parse_effect_info_reply(reply);
    lookup_effect_name();
  } catch (const EditorError&) {
    // A reply the editor refuses: reported to the user, nothing more to check here.
  }
  clear_fuzz_log();
  return 0;
}
