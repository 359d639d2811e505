// The controls description, as the parameter window reads it when shown: the counts and the
// entry lines, then the controls built from them (switch texts, multi-switch options).
// Input: the description's text, served as the catalogue resource of a made-up effect whose
// image is a well-formed one.
#include "platform/Guard.h"
#include "protocol/ParameterModel.h"
#include "support/FuzzProgram.h"
#include "support/InMemoryCatalogue.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"

#include <cstdlib>

namespace {
// The header of a 65-byte image: a length field, then parameter addresses 0001 upwards.
QByteArray made_up_image() {
  QByteArray hex = "000041";
  for (int k = 0; k < 16; ++k) hex += QByteArray::number(k + 1, 16).rightJustified(4, '0').toUpper();
  hex += QByteArray("00").repeated(14);
  for (int k = 16; k < 24; ++k) hex += QByteArray::number(k + 1, 16).rightJustified(4, '0').toUpper();
  return hex;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  start_fuzz_program();
  SelectedEffectName = "FuzzInput";
  ActiveEffectSelected = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray description(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  serve_catalogue_files({{"fuzzinput_ctrls", description}, {"fuzzinput", made_up_image()}});
  try {
    formFXParameters->Show();
    if (NumParams > static_cast<std::uint32_t>(NumSlots) || NumPots + NumSwitches + NumMultiSwitches != NumParams)
      std::abort();
  } catch (const EditorError&) {
    // A description the editor refuses: the showing ends with its report.
  }
  formFXParameters->Close();
  clear_fuzz_log();
  return 0;
}
