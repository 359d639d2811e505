// The parameter reply, through the link layer in reads of the sizes the input chooses, then
// decoded and applied to a parameter window of 24 parameters (pots, switches and
// multi-switches), as a request does.
// Input: one byte (bit 7: live request mode; bits 0-2: how many read sizes follow, less one),
// the read sizes (a byte b: b bytes below 128, else (b - 127) * 64; 0 is a read that finds
// nothing), then the reply's bytes, cut into reads of those sizes in turn.
#include "link/ReplyReader.h"
#include "platform/Guard.h"
#include "protocol/ParameterModel.h"
#include "protocol/ParameterRequest.h"
#include "support/ChunkBackend.h"
#include "support/FuzzProgram.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"

#include <deque>
#include <vector>

namespace {

ChunkBackend* bridge = nullptr;
constexpr std::size_t MostReads = 4096;

std::size_t read_size(std::uint8_t b) { return b < 128 ? b : static_cast<std::size_t>(b - 127) * 64; }

std::deque<QByteArray> cut(const QByteArray& reply, const std::vector<std::size_t>& sizes) {
  std::deque<QByteArray> reads;
  qsizetype at = 0;
  for (std::size_t k = 0; at < reply.size(); ++k) {
    // Reads that find nothing cannot use the reply up; the rest comes in one read then.
    const auto n = reads.size() + 1 < MostReads ? static_cast<qsizetype>(sizes[k % sizes.size()]) : reply.size();
    reads.push_back(reply.mid(at, n));
    at += n;
  }
  return reads;
}

// The request's whole exchange over the bridge: taking the reply in, decoding it and
// applying it. The one place that knows how a request runs.
void exchange() {
  try {
    request_parameters();
  } catch (const EditorError&) {
    // Refused and reported to the user, as the button's guard would.
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  start_fuzz_program();
  bridge = &open_chunk_bridge();
  // The first read's bytes wait by the time the first poll looks; no reply, no waiting.
  ReplyDeadlineMs = 0;
  SelectedEffectName = PedalEffectName = "Guitar Synth";
  ActiveEffectSelected = true;
  formFXParameters->Show();
  // Built and kept, but not painted: a reply changes the controls, not what they look like.
  formFXParameters->hide();
  if (NumParams != 24 || NumMultiSwitches == 0 || NumSwitches == 0)
    fuzz_setup_failed("Guitar Synth changed its layout");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::uint8_t head = in.byte();
  LiveRequestMode = (head & 0x80) != 0;
  std::vector<std::size_t> sizes;
  for (int k = 0; k <= (head & 0x07); ++k) sizes.push_back(read_size(in.byte()));
  bridge->answer_next_write(cut(in.rest(), sizes));
  exchange();
  LiveRequestMode = false;
  clear_fuzz_log();
  return 0;
}
