// The parameter request, the reply's decoding, and applying the reply to the parameter window.
#pragma once

#include <QByteArray>
#include <QString>

// The request for the current parameter count as hex text: 02 and the count as one byte.
QString parameter_request_text();
void request_parameters();
void receive_parameter_reply();
// Decodes CR-ended decimal fields into ReplyBytes (kept when nothing decodes).
void parse_parameter_reply(const QByteArray& reply);
void ApplyParameterValues();
void ApplyAssignments();
void ApplyReverseFlags();
void ApplyMinMax();
