// The link layer over the scripted driver backend: statuses, listing texts, reads, writes.
#include "link/D2XXUnit.h"
#include "support/Fixtures.h"

#include <cstring>

namespace {

// Pairs a driver status with the exact report text a failing close must give.
struct StatusCase {
  FT_STATUS status;
  const char* text;
};

// Statuses 1 to 17 have their own texts. Status 18 and the out-of-range 1000 still give exactly
// one report, with empty text. Texts are compared exactly, spacing and punctuation included.
const StatusCase kStatusTexts[] = {
    {1, "FT_Close - Invalid handle..."},          {2, "FT_Close - Device not found..."},
    {3, "FT_Close - Device not opened..."},       {4, "FT_Close - General IO error..."},
    {5, "FT_Close - Insufficient resources..."},  {6, "FT_Close - Invalid parameter..."},
    {7, "FT_Close - Invalid baud rate..."},       {8, "FT_Close Device not opened for erase..."},
    {9, "FT_Close Device not opened for write..."}, {10, "FT_Close - Failed to write..."},
    {11, "FT_Close - EEPROM read failed..."},     {12, "FT_Close - EEPROM write failed..."},
    {13, "FT_Close - EEPROM erase failed..."},    {14, "FT_Close - EEPROM not present..."},
    {15, "FT_Close - EEPROM not programmed..."},  {16, "FT_Close - Invalid arguments..."},
    {17, "FT_Close - Other error ..."},           {18, ""},
    {1000, ""},
};

class LinkLayer : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // Keeps the scripted backend so each test can set its devices, statuses and queued bytes.
    backend = &install_scripted_backend();
    backend->devices.push_back({"A1", "FT230X Basic UART"});
  }
  void open_device() {
    // Opening must succeed. The messages are then cleared so only the step under test is counted.
    ASSERT_EQ(Open_USB_Device_By_Serial_Number("A1"), FT_OK);
    ui().messages.clear();
  }
  ScriptedBackend* backend = nullptr;
};

}  // namespace

TEST_F(LinkLayer, EveryStatusOfAFailingCloseIsReportedWithItsText) {
  for (const auto& c : kStatusTexts) {
    ui().messages.clear();
    // The scripted status is what CloseFTDevice returns, even with no device open.
    backend->nextStatus["Close"] = {c.status};
    EXPECT_EQ(CloseFTDevice(), c.status);
    ASSERT_EQ(ui().messages.size(), 1) << c.status;
    EXPECT_EQ(ui().messages[0], c.text) << c.status;
  }
}

TEST_F(LinkLayer, SuccessShowsNothingWhateverTheSwitch) {
  open_device();
  for (bool show : {true, false}) {
    ShowLinkErrors = show;
    EXPECT_EQ(SetFTDeviceBaudRate(), FT_OK);
  }
  EXPECT_TRUE(ui().messages.isEmpty());
  // With the switch off, even the failing second close, whose handle is already gone, reports
  // nothing.
  ShowLinkErrors = false;
  EXPECT_EQ(CloseFTDevice(), FT_OK);
  EXPECT_EQ(CloseFTDevice(), FT_INVALID_HANDLE);
  EXPECT_TRUE(ui().messages.isEmpty());
}

TEST_F(LinkLayer, EachOperationReportsUnderItsOwnName) {
  // Nothing is open, so every call that takes the handle fails with "invalid handle".
  struct Op {
    const char* name;
    std::function<void()> call;
  };
  const Op ops[] = {
      {"FT_Close", [] { CloseFTDevice(); }},
      {"FT_Read", [] { ReadFTDevice(65536); }},
      {"FT_Write", [] { WriteFTDevice(2); }},
      {"FT_SetBaudRate", [] { SetFTDeviceBaudRate(); }},
      {"FT_SetDataCharacteristics", [] { SetFTDeviceDataCharacteristics(); }},
      {"FT_Purge RX", [] { PurgeFTDeviceRX(); }},
      {"FT_Purge TX", [] { PurgeFTDeviceTX(); }},
      {"FT_GetQueueStatus", [] { GetFTDeviceQueueStatus(); }},
  };
  for (const auto& op : ops) {
    ui().messages.clear();
    op.call();
    // Each report is the operation's name followed by " - Invalid handle...".
    EXPECT_EQ(ui().messages, QStringList{QString(op.name) + " - Invalid handle..."}) << op.name;
  }
  ui().messages.clear();
  // The EEPROM read still returns the failure to its caller, but shows nothing.
  EXPECT_EQ(ReadFTDeviceEEWord(3), FT_INVALID_HANDLE);
  EXPECT_TRUE(ui().messages.isEmpty()) << "EEPROM reads are never reported";
}

TEST_F(LinkLayer, OpenSerialBufferTakesAtMost49Characters) {
  const QByteArray sixty(60, 'S');
  // Of 60 characters only 49 are kept. A shorter text, "AB", then replaces the whole content,
  // ending it after two characters.
  LoadOpenSerialBuffer(sixty);
  EXPECT_EQ(std::strlen(OpenSerialBuffer), 49u);
  EXPECT_EQ(QByteArray(OpenSerialBuffer), sixty.left(49));

  LoadOpenSerialBuffer("AB");
  EXPECT_EQ(QByteArray(OpenSerialBuffer), "AB");
}

TEST_F(LinkLayer, AnEmptySerialNumberOpensNothingAndIsReported) {
  // Fills the buffer with 'x' so the test can see that the empty serial clears its first byte.
  std::memset(OpenSerialBuffer, 'x', sizeof OpenSerialBuffer);
  EXPECT_NE(Open_USB_Device_By_Serial_Number(""), FT_OK);
  EXPECT_EQ(OpenSerialBuffer[0], 0);
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].startsWith("Open_USB_Device_By_Serial_Number - "));
}

TEST_F(LinkLayer, ListingTextsFollowTheBuffers) {
  // The first description fills all 64 bytes with no 0 byte. Both listings write into the same
  // FT_Device_String.
  backend->devices = {{"A1", QByteArray(64, 'D')}, {"B2", "Other bridge"}};
  ASSERT_EQ(GetFTDeviceCount(), FT_OK);
  EXPECT_EQ(DeviceCount, 2u);
  ASSERT_EQ(GetFTDeviceDescription(0), FT_OK);
  EXPECT_EQ(FT_Device_String, QByteArray(64, 'D')) << "a 64-byte text without a 0 byte is taken whole";
  ASSERT_EQ(GetFTDeviceSerialNo(1), FT_OK);
  EXPECT_EQ(FT_Device_String, "B2");

  backend->nextStatus["ListDescription"] = {FT_DEVICE_NOT_FOUND};
  // A failed listing at index 7 keeps "B2", and the report names the listing function.
  EXPECT_EQ(GetFTDeviceDescription(7), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(FT_Device_String, "B2") << "a failed listing keeps the previous text";
  EXPECT_EQ(ui().messages, QStringList{"GetFTDeviceDescription - Device not found..."});
}

TEST_F(LinkLayer, ReadNeverAsksForMoreThanQueuedOrTheBuffer) {
  open_device();
  QByteArray big(70000, 0);
  // A byte pattern that repeats every 251 bytes. Because 65536 = 251 × 261 + 25, the second chunk
  // starts at byte value 25, not 0, so a misplaced offset would show in the comparison.
  for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  backend->queued = big;
  EXPECT_EQ(ReadFTDevice(65536), 65536);
  EXPECT_EQ(std::memcmp(RxBuffer, big.constData(), 65536), 0);
  // 70000 − 65536 = 4464 bytes are left. Each request asks for the smaller of what is queued and
  // 65536, hence {65536, 4464, 0}.
  EXPECT_EQ(ReadFTDevice(65536), 4464);
  EXPECT_EQ(std::memcmp(RxBuffer, big.constData() + 65536, 4464), 0);
  EXPECT_EQ(ReadFTDevice(65536), 0);
  EXPECT_EQ(backend->readRequests, (std::vector<DWORD>{65536, 4464, 0}));
  EXPECT_EQ(RxQueueBytes, 0u) << "the read's own queue query leaves RxQueueBytes alone";
}

TEST_F(LinkLayer, ShortReadLeavesOlderBytesBehindIt) {
  open_device();
  backend->queued = "0123456789";
  ASSERT_EQ(ReadFTDevice(65536), 10);
  backend->queued = "abc";
  ASSERT_EQ(ReadFTDevice(17), 3);
  // The three new bytes overwrite only the start of the buffer; "3456789" from the earlier read
  // stays behind them.
  EXPECT_EQ(QByteArray(reinterpret_cast<char*>(RxBuffer), 10), "abc3456789");
}

TEST_F(LinkLayer, FailingReadsAndWritesCountAsNothing) {
  open_device();
  backend->queued = "xyz";
  backend->nextStatus["Read"] = {FT_INSUFFICIENT_RESOURCES};
  EXPECT_EQ(ReadFTDevice(65536), 0);
  EXPECT_EQ(LastIOStatus, FT_INSUFFICIENT_RESOURCES);
  backend->nextStatus["GetQueueStatus"] = {FT_IO_ERROR};
  // A failed queue query inside the read gives no report of its own; only the Read and Write
  // failures appear below.
  EXPECT_EQ(ReadFTDevice(65536), 0) << "a failing queue query inside the read counts as nothing queued";
  backend->nextStatus["Write"] = {FT_FAILED_TO_WRITE_DEVICE};
  EXPECT_EQ(WriteFTDevice(5), 0);
  EXPECT_EQ(ui().messages, (QStringList{"FT_Read - Insufficient resources...", "FT_Write - Failed to write..."}));
}

TEST_F(LinkLayer, IoErrorClosesTheLinkWithOneReportUntilTheNextOpen) {
  open_device();
  QStringList told;
  // The handler takes the place of the on-screen report, and is told of the loss once.
  set_link_lost_handler([&](const QString& report) { told << report; });
  backend->alwaysStatus["Write"] = FT_IO_ERROR;
  backend->alwaysStatus["GetQueueStatus"] = FT_IO_ERROR;
  for (int i = 0; i < 100; ++i) WriteFTDevice(7);  // a slider dragged over a dead bridge
  // Once the link is lost, calls fail with the IO error without reaching the driver; only one
  // Write was counted.
  EXPECT_EQ(GetFTDeviceQueueStatus(), FT_IO_ERROR);
  EXPECT_EQ(ReadFTDevice(65536), 0);
  EXPECT_EQ(PurgeFTDeviceRX(), FT_IO_ERROR);
  EXPECT_EQ(told, QStringList{"FT_Write - General IO error..."});
  EXPECT_TRUE(ui().messages.isEmpty()) << "the handler tells the user, once";
  EXPECT_EQ(backend->count("Write"), 1) << "nothing more reaches the driver";
  EXPECT_TRUE(backend->open.empty()) << "the bridge was closed";
  EXPECT_FALSE(link_open());
  // Closing after a loss returns FT_OK, because the bridge is already closed.
  EXPECT_EQ(CloseFTDevice(), FT_OK) << "Disconnect after a loss finds it closed already";
  backend->alwaysStatus.clear();
  open_device();
  EXPECT_TRUE(link_open());
  EXPECT_EQ(WriteFTDevice(2), 2);
  // Removes the handler so later tests report through the messages again.
  set_link_lost_handler({});
}

TEST_F(LinkLayer, FailedOpenLeavesNoHandle) {
  backend->nextStatus["Open"] = {FT_DEVICE_NOT_OPENED};
  EXPECT_EQ(Open_USB_Device_By_Serial_Number("A1"), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(LinkHandle, nullptr);
  EXPECT_FALSE(link_open());
}

TEST_F(LinkLayer, WriteSendsTheFirstBytesOfTxBufferInOneCall) {
  open_device();
  std::memcpy(TxBuffer, "\x05\x00\x07", 3);
  // Only the first two bytes are sent, the zero byte included, in a single driver call; the 0x07
  // stays behind.
  EXPECT_EQ(WriteFTDevice(2), 2);
  ASSERT_EQ(backend->writes.size(), 1u);
  EXPECT_EQ(backend->writes[0], QByteArray("\x05\x00", 2));
}

TEST_F(LinkLayer, LineSettingsAndPurgesReachTheDriver) {
  open_device();
  // The setters below read these globals, so they must be set before the calls.
  LinkBaudRate = 115200;
  LinkDataBits = 8;
  EXPECT_EQ(SetFTDeviceBaudRate(), FT_OK);
  EXPECT_EQ(SetFTDeviceDataCharacteristics(), FT_OK);
  EXPECT_EQ(PurgeFTDeviceRX(), FT_OK);
  EXPECT_EQ(PurgeFTDeviceTX(), FT_OK);
  EXPECT_EQ(backend->baudRates, std::vector<ULONG>{115200});
  // The driver receives the word length 8 followed by two zeros; the purges arrive in the order
  // they were called, RX then TX.
  EXPECT_EQ(backend->dataCharacteristics, (std::vector<std::vector<int>>{{8, 0, 0}}));
  EXPECT_EQ(backend->purges, (std::vector<ULONG>{FT_PURGE_RX, FT_PURGE_TX}));
}

TEST_F(LinkLayer, WithoutABackendNoDeviceIsListedAndHandlesAreInvalid) {
  // With no backend, listing succeeds but finds no devices, opening reports the device as not
  // found, and any call that needs a handle reports an invalid handle.
  d2xx_set_backend(nullptr);
  EXPECT_EQ(GetFTDeviceCount(), FT_OK);
  EXPECT_EQ(DeviceCount, 0u);
  EXPECT_EQ(Open_USB_Device_By_Serial_Number("A1"), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(GetFTDeviceQueueStatus(), FT_INVALID_HANDLE);
}
