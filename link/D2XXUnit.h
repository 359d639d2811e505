// The link to the pedal's USB-serial bridge: module state, one thin wrapper per driver
// call, and the error report that names the failing operation.
#pragma once

#include "d2xx/ftd2xx.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

constexpr std::size_t LinkBufferSize = 65536;

extern FT_HANDLE LinkHandle;
extern std::uint32_t LinkBaudRate;
extern std::uint8_t LinkDataBits;
extern std::uint8_t LinkStopBits;
extern std::uint8_t LinkParity;
extern std::uint32_t RxQueueBytes;
extern bool ShowLinkErrors;
extern char SerialNumberBuffer[64];
extern char DescriptionBuffer[64];
extern QByteArray FT_Device_String;
extern std::uint32_t DeviceCount;
extern char OpenSerialBuffer[50];
extern std::uint16_t EEPROMWord;
extern std::uint8_t RxBuffer[LinkBufferSize];
extern std::uint8_t TxBuffer[LinkBufferSize];
extern FT_STATUS LastIOStatus;

// Set when an operation on the open link failed with an I/O error: the link was closed,
// and until the next open no operation reaches the driver or reports again.
extern bool LinkLost;
// Told once per loss, with the failing operation's report; the main window shows the
// disconnected state and asks the user to connect again. Without a handler the report is shown.
void set_link_lost_handler(std::function<void(const QString& report)> handler);
// A bridge is open and usable.
bool link_open();
// Bytes arriving on the link wake the event loop, so a wait may sleep until an event comes
// instead of polling.
bool LinkArrivalsWakeEvents();

// The error text for a driver status: name and status text for 1 to 17, empty otherwise.
QString FTErrorMessage(const QString& name, FT_STATUS status);
void ReportFTError(const QString& name, FT_STATUS status);
void LoadOpenSerialBuffer(const QByteArray& serial);

FT_STATUS GetFTDeviceCount();
FT_STATUS GetFTDeviceSerialNo(std::uint32_t index);
FT_STATUS GetFTDeviceDescription(std::uint32_t index);
FT_STATUS Open_USB_Device_By_Serial_Number(const QString& serial);
FT_STATUS CloseFTDevice();
// Reads what is queued (at most LinkBufferSize bytes) into RxBuffer; count does not limit it.
std::int32_t ReadFTDevice(std::int32_t count);
// Sends the first count bytes of TxBuffer in one write; returns the bytes written.
std::int32_t WriteFTDevice(std::int32_t count);
FT_STATUS SetFTDeviceBaudRate();
FT_STATUS SetFTDeviceDataCharacteristics();
FT_STATUS PurgeFTDeviceRX();
FT_STATUS PurgeFTDeviceTX();
FT_STATUS GetFTDeviceQueueStatus();
FT_STATUS ReadFTDeviceEEWord(std::uint32_t offset);
