#pragma once
// Typed views of an array of structures: each item is a TStruct that loads itself from a structure value
// and builds one back.

#include <memory>
#include <vector>

#include "base/Errors.h"
#include "cosem/Vux.h"

namespace qorv {

class TStruct {
public:
  virtual ~TStruct() = default;
  // Fills the fields from a structure value.
  virtual void Load(const PVuxData& d) = 0;
  // A structure value built from the fields; raises rather than build a short structure.
  virtual PVuxData Data() const = 0;
};

template <typename T>
class IDlmsArray {
public:
  virtual ~IDlmsArray() = default;
  virtual typename std::vector<std::shared_ptr<T>>::const_iterator begin() const = 0;
  virtual typename std::vector<std::shared_ptr<T>>::const_iterator end() const = 0;
  virtual void Clear() = 0;
  virtual int Count() const = 0;
  virtual std::shared_ptr<T> Get(int i) const = 0;
  // Appends a new empty item and returns it.
  virtual std::shared_ptr<T> Add() = 0;
  virtual void Del(int i) = 0;
  // A new array value of each item's Data, in order.
  virtual PVuxData Data() const = 0;
};

template <typename T>
class TDlmsArray : public IDlmsArray<T> {
  static_assert(std::is_base_of_v<TStruct, T>);

public:
  TDlmsArray() = default;
  // One item per element of an array value (none for an empty value).
  explicit TDlmsArray(const PVuxData& array) { Load(array); }
  // From the hex text of a complete array encoding.
  explicit TDlmsArray(const QString& hex) { Load(TDlmsComplex::NewVuxDataStat(hex)); }

  void Load(const PVuxData& array) {
    Clear();
    if (!array) return;
    for (int i = 0; i < array->Count(); ++i) Add()->Load(array->GetList(i));
  }

  typename std::vector<std::shared_ptr<T>>::const_iterator begin() const override { return FItems.begin(); }
  typename std::vector<std::shared_ptr<T>>::const_iterator end() const override { return FItems.end(); }
  void Clear() override { FItems.clear(); }
  int Count() const override { return int(FItems.size()); }
  std::shared_ptr<T> Get(int i) const override {
    if (i < 0 || i >= Count()) throw TLocalException("DataError", std::to_string(i), TExceptions::eGetPosition);
    return FItems[size_t(i)];
  }
  std::shared_ptr<T> Add() override {
    FItems.push_back(std::make_shared<T>());
    return FItems.back();
  }
  void Del(int i) override {
    if (i >= 0 && i < Count()) FItems.erase(FItems.begin() + i);
  }
  PVuxData Data() const override {
    std::vector<PVuxData> items;
    items.reserve(FItems.size());
    for (const auto& it : FItems) items.push_back(it->Data());
    return MakeList(TDataType::array_, std::move(items));
  }

private:
  std::vector<std::shared_ptr<T>> FItems;
};

} // namespace qorv
