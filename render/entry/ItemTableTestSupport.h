// A device-model manager double whose device-data items come from a table.
#pragma once

#include <gmock/gmock.h>

#include <map>

#include "model/MockDeviceModelMgr.h"

namespace Rk::Test {

// Reads of an item the table lacks fail; with `writable`, writes go into it.
// The table must outlive the double's use.
inline void ServeItemsFromTable(Qvpf::MockDeviceModelMgr& mock, std::map<WORD, LONG>& items, bool writable) {
  using ::testing::_;
  ON_CALL(mock, GetItemInteger(_, _, _, _))
      .WillByDefault([&items](const DEVMODEW*, DWORD, WORD item, LONG* value) {
        auto it = items.find(item);
        if (it == items.end()) return E_FAIL;
        *value = it->second;
        return S_OK;
      });
  if (writable)
    ON_CALL(mock, SetItemInteger(_, _, _, _)).WillByDefault([&items](DEVMODEW*, DWORD, WORD item, LONG value) {
      items[item] = value;
      return S_OK;
    });
}

}  // namespace Rk::Test
