// The effect image's header: the 24 parameter addresses taken from any image text.
// Input: the image's text, served as the catalogue resource of a made-up effect.
#include "platform/Guard.h"
#include "protocol/ControlsDescription.h"
#include "protocol/ParameterModel.h"
#include "support/FuzzProgram.h"
#include "support/InMemoryCatalogue.h"
#include "windows/MainState.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  start_fuzz_program();
  SelectedEffectName = "FuzzInput";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray image(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  serve_catalogue_files({{"fuzzinput", image}});
  try {
    LoadParameterAddresses();
    for (const QString& address : ParamAddresses)
      if (address.size() > 4) std::abort();
  } catch (const EditorError&) {
    // An image without any line: refused with a report.
  }
  clear_fuzz_log();
  return 0;
}
