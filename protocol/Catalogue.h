// The effect catalogue: named text resources, resource naming, and the pedal's effect by number.
#pragma once

#include <QString>
#include <QStringList>

// Lines of the resource loaded last; each load replaces the list.
extern QStringList ResourceLines;

// Fills ResourceLines with the lines of the named resource (names fold A-Z to lower
// case). Raises EditorError naming the resource when there is none.
void load_resource_text(const QString& name);
// Splits a text at CR LF, lone LF and lone CR; a final line end adds no empty line.
QStringList split_resource_lines(const QString& text);
// The resource base name of an effect display name.
QString effect_resource_name(const QString& display_name);
// Names the pedal's effect from EffectNumber, makes it the selected effect, enables Request.
void lookup_effect_name();
