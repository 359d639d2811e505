// Hex text to bytes, as every message and image becomes bytes before it is sent.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Converts pairs of hex digits (either case) into out, at most maxBytes; stops at the
// first pair that is not two hex digits. Returns the number of bytes stored.
std::size_t hex_text_to_bytes(const QString& hex, std::uint8_t* out, std::size_t maxBytes);
