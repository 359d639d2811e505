/*
 * Loads a WAV file into the selected impulse-response effect. The file is read under a size cap,
 * parsed and logged, and the effect's table row is found. The file's depth and length are then
 * checked, its first sample values become IR sample words, and these are spliced into the first
 * line of the effect's resource text. Read, parse and length failures raise EditorError, while an
 * effect without IR or an unsupported depth only shows a message. Either way IRImage is assigned
 * only at the very end, so it keeps its old value.
 */
#include "protocol/ImpulseResponse.h"

#include "platform/DesktopServices.h"
#include "platform/Guard.h"
#include "protocol/Catalogue.h"
#include "protocol/HexText.h"
#include "protocol/IRSplice.h"
#include "protocol/RegularFile.h"
#include "protocol/WavFile.h"
#include "windows/Console.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QFileInfo>

#include <utility>

namespace {

QString cannot_load_text(const QString& name, const QString& reason) {
  return QStringLiteral("Cannot load \"%1\": %2. The impulse response was not changed.").arg(name, reason);
}

EditorError cannot_load(const QString& name, const QString& reason) {
  return EditorError(cannot_load_text(name, reason));
}

QByteArray read_ir_file(const QString& path, const QString& name) {
  // tooLarge is tested before ok(), so the refusal names the byte count and the limit rather than
  // the reader's own error text.
  RegularFileRead read = read_regular_file(path, MaxIRFileBytes);
  if (read.tooLarge)
    throw cannot_load(name, QStringLiteral("it holds %1 bytes, more than the %2 an impulse response file may have")
                                .arg(read.size)
                                .arg(MaxIRFileBytes));
  if (!read.ok()) throw cannot_load(name, read.error);
  return std::move(read.bytes);
}

void log_fields(const WavFile& wav, const QByteArray& file) {
  print_to_console("ID: " + QString::fromLatin1(wav.riffId));
  print_to_console(QStringLiteral("chunk size: %1").arg(wav.riffSize));
  print_to_console("Subchunk ID: " + QString::fromLatin1(wav.firstChunkId));
  print_to_console(QStringLiteral("Subchink size: %1").arg(wav.formatChunkSize));
  print_to_console(QStringLiteral("Audio format: %1").arg(wav.audioFormat));
  print_to_console(QStringLiteral("Num_of_channels: %1").arg(wav.channels));
  print_to_console(QStringLiteral("Sample_Rate: %1").arg(wav.sampleRate));
  print_to_console(QStringLiteral("Byte_Rate: %1").arg(wav.byteRate));
  print_to_console(QStringLiteral("Block align: %1").arg(wav.blockAlign));
  print_to_console(QStringLiteral("Bits_per_sample: %1").arg(wav.bitsPerSample));
  print_to_console(QStringLiteral("subchunk2size: %1").arg(wav.dataSize));
  print_hex_to_console("Audio data: ", file, wav.dataOffset, wav.dataLength);
}

}  // namespace

QString convert_ir_samples(const QString& hex, int bitsPerSample, int words) {
  const QString result = ir_sample_words(hex, bitsPerSample, words);
  // Each word is 8 characters, so word i starts at 8*i. ir_sample_words returns exactly `words` of
  // them or raises.
  for (int i = 0; i < words; ++i) print_to_console(result.mid(8 * static_cast<qsizetype>(i), 8));
  return result;
}

void load_impulse_response() {
  TOpenDialog& dialog = formMain->OpenDialog1;
  dialog.Filter = "Wave Files (*.wav)|*.wav";
  dialog.FilterIndex = 1;
  if (!dialog.Execute()) return;
  const QString path = dialog.FileName;
  const QString name = QFileInfo(path).fileName();
  print_to_console(path);
  print_to_console(name);
  const QByteArray file = read_ir_file(path, name);
  print_to_console(QString::number(file.size()));
  print_hex_to_console(QString(), file);

  const WavReadResult read = read_wav(file);
  if (!read.ok()) throw cannot_load(name, read.error);
  const WavFile& wav = read.wav;
  log_fields(wav, file);

  // This fills ResourceLines with the category list read by ir_effect_row. The second load below
  // replaces it with the effect's own text.
  load_resource_text("impulse_response");
  const IREffectRow* row = ir_effect_row(ResourceLines, SelectedEffectName);
  if (!row) {
    show_message(QStringLiteral("\"%1\" takes no impulse response: select an effect of the Impulse Response "
                                "category, then load the file again. The impulse response was not changed.")
                     .arg(SelectedEffectName));
    return;
  }

  const QString fileData =
      QStringLiteral("Selected file data:\nName: %1\nSize: %2\nSample rate: %3\nBits per sample: %4")
          .arg(name, QString::number(file.size()), QString::number(wav.sampleRate), QString::number(wav.bitsPerSample));
  // Said first, so the file's data below it does not read like a load that worked.
  if (!ir_depth_supported(wav)) {
    show_message(cannot_load_text(name, QStringLiteral("its format gives %1 bits per sample; only 24- and 32-bit "
                                                       "integer and 32-bit float files can be loaded")
                                            .arg(wav.bitsPerSample)) +
                 "\n\n" + fileData);
    return;
  }
  // The words need slotWords whole values, so a shorter file is refused before any conversion.
  const qsizetype whole = wav_sample_count(wav);
  if (whole < row->slotWords)
    throw cannot_load(name, QStringLiteral("its data holds %1 whole sample values, and this effect needs %2")
                                .arg(whole)
                                .arg(row->slotWords));
  // valuesTaken values are copied and logged, but convert_ir_samples uses only the first slotWords
  // of them. For effect 0x29, 773 are copied and 703 are used.
  const QString values = bytes_to_hex_text(wav_integer_samples(file, wav, row->valuesTaken));
  print_to_console("irdata: " + values);
  const QString words = convert_ir_samples(values, wav.bitsPerSample, row->slotWords);
  print_to_console("irdata swapped endianess: " + words);
  load_resource_text(effect_resource_name(SelectedEffectName));
  // The image is the first line of the effect's resource text. A missing line gives an empty
  // string, which fails the image-length check. IRImage changes only here, after every check has
  // passed.
  IRImage = splice_ir_image(ResourceLines.value(0), *row, words);
  print_to_console(IRImage);
  show_message(fileData);
}
