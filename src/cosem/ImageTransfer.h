#pragma once
// Image transfer (class 18): firmware images sent to the meter in blocks. Attributes: 2 image_block_size,
// 3 image_transferred_blocks_status (bit-string), 4 image_first_not_transferred_block_number,
// 5 image_transfer_enabled, 6 image_transfer_status, 7 image_to_activate_info. Methods 1 initiate, 2 block
// transfer, 3 verify, 4 activate; each stores its parameter in the method record and invokes through ACTION
// (never broadcast). ACTION has no block transfer, so a block must be small enough for its request to fit
// one information field; an oversize request is refused by the link, never cut.

#include <QString>
#include <functional>
#include <string>

#include "base/Bytes.h"
#include "cosem/StructAccess.h"

namespace qorv {

class TobjImageTransfer : public TCosemObject {
public:
  static constexpr int kClassId = 18;
  enum TStatus {
    itNotInitiated = 0, itInitiated, itVerificationInitiated, itVerificationSuccessful, itVerificationFailed,
    itActivationInitiated, itActivationSuccessful, itActivationFailed
  };

  TobjImageTransfer(TDevice* device, const std::string& ln) : TCosemObject(device, ln, kClassId) {}

  uint32_t ImageBlockSize() const { return uint32_t(IntValue(2)); }
  uint32_t ImageFirstNotTransferredBlockNumber() const { return uint32_t(IntValue(4)); }
  bool ImageTransferEnabled() const { return IntValue(5) != 0; }
  int ImageTransferStatus() const { return int(IntValue(6)); }

  // Method 1: {octet-string identifier (hex text), double-long-unsigned size}.
  int ImageTransferInitiate(const QString& ImageIdetifier, uint32_t ImageSize);
  // Method 2: {double-long-unsigned block number, octet-string block (hex text)}.
  int ImageBlockTransfer(uint32_t Number, const QString& Data);
  // Methods 3 and 4, integer 0.
  int ImageVerify();
  int ImageActivate();

  // Initiate, every block of blockSize octets from 0, then verify. Stops at the first non-zero result and
  // returns it. onBlock (optional) hears each block number sent. Raises for a block size of 0.
  int TransferImage(const QString& identifier, const Bytes& image, uint32_t blockSize,
                    const std::function<void(uint32_t)>& onBlock = {});
};

void RegisterImageTransferClasses();

} // namespace qorv
