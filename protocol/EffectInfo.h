// Which effect the pedal holds: the information query and its reply.
#pragma once

#include <QByteArray>

// Reads effect number, effect version and firmware version from lines 2 to 4 of the
// reply; raises EditorError at the first line that is not an integer.
void parse_effect_info_reply(const QByteArray& reply);
