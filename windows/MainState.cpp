/*
 * Defines the shared main-window state declared in MainState.h; each value starts empty, false or
 * zero until a handler sets it.
 */
#include "windows/MainState.h"

bool FirmwareUpgradeMode = false;
bool LiveRequestMode = false;

QString SelectedEffectName;
QString PedalEffectName;
bool ActiveEffectSelected = false;
QString CurrentCategory;

std::int32_t EffectNumber = 0;
std::int32_t EffectVersion = 0;
std::int32_t FirmwareVersion = 0;

QString IRImage;

QString DeviceSerialNumber;
QString DeviceDescription;

QString AppVersion;
QString WebVersion;
