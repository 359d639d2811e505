/*
 * Loads named catalogue texts from the Qt resources under :/catalogue/ into ResourceLines, derives
 * resource names from effect display names, and names the pedal's current effect from the effect
 * list. lookup_effect_name relies on load_resource_text filling ResourceLines and then updates the
 * shared selection state and the main form.
 */
#include "protocol/Catalogue.h"

#include "platform/DesktopServices.h"
#include "platform/Guard.h"
#include "protocol/ResourceNames.h"
#include "windows/Console.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QFile>
#include <QPushButton>

QStringList ResourceLines;

// "a\r\nb\n" gives a and b; "a\n\nb" gives a, an empty line and b.
QStringList split_resource_lines(const QString& text) {
  QStringList lines;
  QString line;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c == '\r' || c == '\n') {
      lines << line;
      line.clear();
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

void load_resource_text(const QString& name) {
  const std::optional<QString> stored = stored_resource_name(name);
  const QString path = ":/catalogue/" + stored.value_or(QString());
  // An unknown name or a missing resource raises an error; a file that exists but will not open
  // only shows a message and leaves ResourceLines empty.
  if (!stored || !QFile::exists(path))
    throw EditorError(QStringLiteral("Resource \"%1\" not found").arg(name));
  ResourceLines = QStringList();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    show_message("Error loading resource: " + file.errorString());
    return;
  }
  // Read as Latin-1, one character per byte.
  ResourceLines = split_resource_lines(QString::fromLatin1(file.readAll()));
}

QString effect_resource_name(const QString& display_name) {
  QString base = display_name;
  base.replace(' ', '_');
  base.replace('-', '_');
  base.replace("+", "plus");
  // Only a capital X becomes "mult". "Pitch-Shift +5" becomes "Pitch_Shift_plus5".
  base.replace("X", "mult", Qt::CaseSensitive);
  return base;
}

void lookup_effect_name() {
  load_resource_text("effect_list");
  if (EffectNumber < 0 || EffectNumber >= ResourceLines.size())
    throw EditorError(QStringLiteral("List index (%1) out of bounds (0 to %2)")
                          .arg(EffectNumber)
                          .arg(ResourceLines.size() - 1));
  const QString line = ResourceLines[EffectNumber];
  print_to_console(line);
  const qsizetype colon = line.indexOf(':');
  // The name is the text after the first colon; a line without a colon is used whole.
  PedalEffectName = colon < 0 ? line : line.mid(colon + 1);
  print_to_console("effetto ottenuto dalla lista: " + PedalEffectName);
  SelectedEffectName = PedalEffectName;
  ActiveEffectSelected = true;
  formMain->btnRequest->setEnabled(true);
  formMain->btnRequest->setFocus();
}
