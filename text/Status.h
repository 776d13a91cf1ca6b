// What went wrong, said one way by every layer above the store (the catalogue
// model, maintenance, across, explore and the programs): the store's result
// code where the store refused, the system's reason where a call failed, and
// the text a person reads ("cannot open a.kvb: permission denied"). The store
// itself keeps its result codes. A default Status is success.
//
// The rule: a call that can fail returns a Status (or fills one given by
// pointer beside what it returns); findings that do not stop the work (a
// damaged catalogue skipped, a name stored with '?') are notes, a list of
// texts beside the result.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "store/kvbdef.h"

namespace kvb {

class Status {
 public:
  Status() = default;

  // A failure; `text` names the thing and the reason and is never empty.
  static Status Failed(std::string text, std::uint8_t code = KVB_OK, TKvbReason reason = {}) {
    Status status;
    status.failed_ = true;
    status.text_ = std::move(text);
    status.code_ = code;
    status.reason_ = reason;
    return status;
  }

  bool Ok() const { return !failed_; }
  // For people; empty on success.
  const std::string& Text() const { return text_; }
  // The store's result code when the store refused, else KVB_OK.
  std::uint8_t Code() const { return code_; }
  // The system's reason when a system call failed, else Failure::None.
  const TKvbReason& Reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string text_;
  std::uint8_t code_ = KVB_OK;
  TKvbReason reason_{};
};

}  // namespace kvb
