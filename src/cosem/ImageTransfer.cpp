/*
 * Wraps the four image-transfer methods as invocations with their parameter structures, and chains
 * them in TransferImage: initiate with the full image size, send each block in order, then verify;
 * activation is left to the caller.
 */
#include "cosem/ImageTransfer.h"

#include <algorithm>

namespace qorv {

using namespace cosem;

namespace {

PVuxData HexOctets(const QString& hex) { return MakeValue(TDataType::octet_string, hex); }

} // namespace

int TobjImageTransfer::ImageTransferInitiate(const QString& id, uint32_t size) {
  return Invoke(1, MakeList(TDataType::structure, {HexOctets(id), UNumber(TDataType::double_long_unsigned, size)}));
}

int TobjImageTransfer::ImageBlockTransfer(uint32_t number, const QString& data) {
  return Invoke(2, MakeList(TDataType::structure, {UNumber(TDataType::double_long_unsigned, number), HexOctets(data)}));
}

int TobjImageTransfer::ImageVerify() { return Invoke(3, Number(TDataType::integer_, 0)); }

int TobjImageTransfer::ImageActivate() { return Invoke(4, Number(TDataType::integer_, 0)); }

int TobjImageTransfer::TransferImage(const QString& identifier, const Bytes& image, uint32_t blockSize,
                                     const std::function<void(uint32_t)>& onBlock) {
  if (blockSize == 0) throw TLocalException("DataError", "0", TExceptions::eDataUnsupported);
  // The size travels as a double-long-unsigned, so an image beyond 32 bits cannot be announced.
  if (image.size() > UINT32_MAX) throw TLocalException("DataError", std::to_string(image.size()), TExceptions::eMaxSize);
  if (int r = ImageTransferInitiate(identifier, uint32_t(image.size()))) return r;
  uint32_t n = 0;
  // Block numbers count from 0 in step with the offset, and the last block may be short: a
  // 1000-octet image with blockSize 256 sends blocks 0 to 3, the last of 232 octets.
  for (size_t off = 0; off < image.size(); off += blockSize, ++n) {
    size_t len = std::min<size_t>(blockSize, image.size() - off);
    if (onBlock) onBlock(n);
    if (int r = ImageBlockTransfer(n, QString::fromStdString(ToHex(image.data() + off, len)))) return r;
  }
  return ImageVerify();
}

void RegisterImageTransferClasses() { RegisterClassOf<TobjImageTransfer>(); }

} // namespace qorv
