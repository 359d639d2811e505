// Parsers of an effect's controls description (counts and control lines) and of its
// image header (the parameter addresses).
#pragma once

#include <QString>

// 0 to 15 for one of "0".."9", "A".."F"; -1 for any other text.
int HexDigitValue(const QString& text);
// Reads the controls description of SelectedEffectName into the parameter model.
// Refuses a malformed first line or more than 24 entries with an EditorError.
void LoadControlsDescription();
// Reads the 24 parameter addresses from the image header of SelectedEffectName.
void LoadParameterAddresses();
