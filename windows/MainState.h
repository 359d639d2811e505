// Module state of the main window that the handlers of every subsystem share.
#pragma once

#include <QString>
#include <cstdint>

extern bool FirmwareUpgradeMode;
extern bool LiveRequestMode;

extern QString SelectedEffectName;
extern QString PedalEffectName;
extern bool ActiveEffectSelected;
extern QString CurrentCategory;

extern std::int32_t EffectNumber;
extern std::int32_t EffectVersion;
extern std::int32_t FirmwareVersion;

extern QString IRImage;

extern QString DeviceSerialNumber;
extern QString DeviceDescription;

extern QString AppVersion;
extern QString WebVersion;
