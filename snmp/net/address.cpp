/*
 * Keeps a transport address as host text, type and port, and converts between types, Windows
 * address families and text forms. `set_host` has the resolver detect the type before it stores
 * anything, while `set` takes text and type unexamined; both store through `store_host`. `equals`
 * leaves it to the resolver whether two texts mean the same host, and remembers its own text after
 * an answer so that a repeated equal text needs no lookup. Addresses from `clone` and the
 * constructor functions belong to the caller, who ends them with `release`.
 */
#include "net/address.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "net/resolver.h"

namespace Qvpf {

int32_t nqc_family_of_type(int32_t type) {
  switch (type) {
    case NQC_ADDR_IPV4: return 2;
    case NQC_ADDR_IPX: return 6;
    case NQC_ADDR_IPV6: return 23;
    default: return 0;
  }
}

int32_t nqc_type_of_family(int32_t family) {
  switch (family) {
    case 2: return NQC_ADDR_IPV4;
    case 6: return NQC_ADDR_IPX;
    case 23: return NQC_ADDR_IPV6;
    default: return NQC_ADDR_NONE;
  }
}

const char* nqc_any_text_of_type(int32_t type) {
  switch (type) {
    case NQC_ADDR_IPV4: return "0.0.0.0";
    case NQC_ADDR_IPX: return "00000000:000000000000";
    case NQC_ADDR_IPV6: return "0000:0000:0000:0000:0000:0000:0000:0000";
    default: return nullptr;
  }
}

// Each field takes up to two digits and reading stops at the first mismatch.
// "0000000g:000000000000" yields four fields, the last from its single 0, then fails on "g" where
// ":" is due.
bool nqc_read_ipx_text(const char* text, uint8_t bytes[10]) {
  unsigned f[10] = {};
  int n = std::sscanf(text, "%2x%2x%2x%2x:%2x%2x%2x%2x%2x%2x", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6],
                      &f[7], &f[8], &f[9]);
  for (int i = 0; i < 10; ++i) bytes[i] = static_cast<uint8_t>(f[i]);
  return n == 10;
}

bool nqc_is_ipx_text(const char* text) {
  uint8_t bytes[10];
  // The length is checked separately because sscanf ignores whatever follows the tenth field.
  return text && std::strlen(text) == 21 && nqc_read_ipx_text(text, bytes);
}

// Writes the groups left out by "::" as zeros, then reads eight groups. "fe80::1:2" has three
// colons, so 8 - 3 = 5 zeros go in: "fe80:0:0:0:0:0:1:2".
int32_t nqc_parse_ipv6_text(const char* text, uint8_t out[16]) {
  if (!text || !out) return NQC_E_INVALIDARG;
  constexpr size_t kWork = 43;
  std::string work;
  const char* gap = std::strstr(text, "::");
  if (!gap) {
    work = text;
  } else {
    int colons = 0;
    for (const char* p = text; *p && colons < 8; ++p)
      if (*p == ':') ++colons;
    if (gap == text) {
      // No group stands before a leading "::", so one more zero is needed: "::1" has two colons
      // and gets 9 - 2 = 7.
      for (int i = 0; i < 9 - colons; ++i) work += "0:";
      work += gap + 2;
    } else {
      work.assign(text, gap);
      work += ":";
      for (int i = 0; i < 8 - colons; ++i) work += "0:";
      work += gap + 2;
    }
  }
  if (work.size() > kWork) work.resize(kWork);
  unsigned g[8];
  if (std::sscanf(work.c_str(), "%x:%x:%x:%x:%x:%x:%x:%x", &g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6], &g[7]) != 8)
    return NQC_E_INVALIDARG;
  for (int i = 0; i < 8; ++i) {
    // High byte first, as network order wants. The casts drop everything above 16 bits, so 12345
    // is stored as 23 45.
    out[2 * i] = static_cast<uint8_t>(g[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(g[i]);
  }
  return NQC_OK;
}

// ---- CNqcNetworkAddress ---------------------------------------------------

CNqcNetworkAddress::~CNqcNetworkAddress() {
  if (host_) host_->release();
}

void CNqcNetworkAddress::release() { delete this; }

// Completes the new string before letting go of the old one. A failure thus keeps the former host,
// and `text` may even be the current host's own text.
int32_t CNqcNetworkAddress::store_host(const char* text) {
  int32_t error = 0;
  INqcString* copy = nqc_create_string(&error);
  if (!copy) return NQC_E_OUTOFMEMORY;
  // Lowers A to F in any text, numeric or not: "FE80::1" becomes "fe80::1" and "PRINTER" becomes
  // "PRINTeR".
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  // An empty text is kept as an empty string, not as "no host".
  error = copy->assign(folded.data(), folded.size());
  if (error != NQC_OK) {
    copy->release();
    return error;
  }
  if (host_) host_->release();
  host_ = copy;
  return NQC_OK;
}

int32_t CNqcNetworkAddress::set_host(const char* text) {
  if (!text) return NQC_E_INVALIDARG;
  int32_t detected = NQC_ADDR_NONE;
  int32_t error = nqc_get_address_type(text, &detected);
  if (error != NQC_OK) return error;
  // Once a type is known, a text of another type is refused. The type itself is written last, so
  // that an error changes nothing.
  if (type_ != NQC_ADDR_NONE && type_ != detected) return NQC_E_INVALIDARG;
  error = store_host(text);
  if (error != NQC_OK) return error;
  type_ = detected;
  return NQC_OK;
}

int32_t CNqcNetworkAddress::set(const char* text, int32_t type, uint16_t port) {
  if (!text) return NQC_E_INVALIDARG;
  int32_t error = store_host(text);
  if (error != NQC_OK) return error;
  // Type 0 and port 0 mean "keep the present one"; only `set_type` and `set_port` can put them
  // back to 0.
  if (type != NQC_ADDR_NONE) type_ = type;
  if (port != 0) port_ = port;
  return NQC_OK;
}

// The string stays the address's own, but a caller can change it in place. `equals` therefore
// compares the remembered text with the current one.
INqcString* CNqcNetworkAddress::get_host() { return host_; }

int32_t CNqcNetworkAddress::get(INqcString** host, int32_t* type, uint16_t* port) {
  if (!host) return NQC_E_INVALIDARG;
  if (!host_) return NQC_E_NOVALUE;
  int32_t error = host_->clone(host);
  if (error != NQC_OK) return error;
  if (type) *type = type_;
  if (port) *port = port_;
  return NQC_OK;
}

int32_t CNqcNetworkAddress::set_type(int32_t type) {
  type_ = type;
  return NQC_OK;
}

int32_t CNqcNetworkAddress::set_port(uint16_t port) {
  port_ = port;
  return NQC_OK;
}

int32_t CNqcNetworkAddress::get_type() { return type_; }
uint16_t CNqcNetworkAddress::get_port() { return port_; }

bool CNqcNetworkAddress::equals(CNqcNetworkAddress* other) {
  if (!other || !host_ || !other->host_) return false;
  const char* mine = get_host_text();
  const char* theirs = other->get_host_text();
  bool same = false;
  // Normalising is a function of the text: equal texts are the same host
  // once this text was seen to normalise (as every answer to a request from
  // its destination shows).
  if (std::strcmp(mine, theirs) == 0 && normalised_kind_ != 0 && normalised_ == mine &&
      normalised_kind_ == nqc_resolver_kind()) {
    same = true;
  } else {
    if (nqc_same_host(mine, theirs, &same) != NQC_OK) return false;
    // Remembered even if the hosts differ, since it records that this text could be normalised,
    // not the result.
    normalised_ = mine;
    normalised_kind_ = nqc_resolver_kind();
  }
  // Port 0 in `other` matches any port, but not the reverse: 161 equals 0, while 0 does not equal
  // 161.
  return same && type_ == other->type_ && (other->port_ == 0 || other->port_ == port_);
}

int32_t CNqcNetworkAddress::clone(CNqcNetworkAddress** out) {
  if (!out) return NQC_E_INVALIDARG;
  *out = nullptr;
  CNqcNetworkAddress* copy = new (std::nothrow) CNqcNetworkAddress();
  if (!copy) return NQC_E_INVALIDARG;
  if (host_) {
    int32_t error = copy->set(get_host_text(), type_, port_);
    if (error != NQC_OK) {
      copy->release();
      return error;
    }
  } else {
    // Going through `set` here would store the "" from `get_host_text` and turn "no host" into an
    // empty one.
    copy->type_ = type_;
    copy->port_ = port_;
  }
  *out = copy;
  return NQC_OK;
}

bool CNqcNetworkAddress::is_valid() {
  if (!host_) return false;
  bool valid = false;
  return nqc_is_valid_host(get_host_text(), &valid) == NQC_OK && valid;
}

int32_t CNqcNetworkAddress::normalize() {
  if (!host_) return NQC_E_NOVALUE;
  INqcString* normal = nullptr;
  int32_t error = nqc_normalize_host(get_host_text(), &normal);
  if (error != NQC_OK) return error;
  // The old host goes only after the resolver succeeded. The remembered text needs no reset, as it
  // is compared before use.
  host_->release();
  host_ = normal;
  return NQC_OK;
}

const char* CNqcNetworkAddress::get_host_text() {
  const char* data = host_ ? host_->get_data() : nullptr;
  return data ? data : "";
}

// ---- Constructors ------------------------------------------------------------

CNqcNetworkAddress* nqc_new_address(int32_t* code) {
  CNqcNetworkAddress* address = new (std::nothrow) CNqcNetworkAddress();
  if (code) *code = address ? NQC_OK : NQC_E_OUTOFMEMORY;
  return address;
}

CNqcNetworkAddress* nqc_make_address(const char* text, uint16_t port, int32_t* code) {
  CNqcNetworkAddress* address = nqc_new_address(code);
  if (!address) return nullptr;
  int32_t type = NQC_ADDR_NONE;
  int32_t error = text ? nqc_get_address_type(text, &type) : NQC_E_INVALIDARG;
  if (error != NQC_OK) {
    address->release();
    if (code) *code = error;
    return nullptr;
  }
  error = address->set(text, type, port);
  if (code) *code = error;
  return address;
}

// The type is not checked against the text. If `set` fails, the caller still gets an address to
// release, so `code` must be looked at as well.
CNqcNetworkAddress* nqc_make_typed_address(const char* text, int32_t type, uint16_t port, int32_t* code) {
  CNqcNetworkAddress* address = nqc_new_address(code);
  if (!address) return nullptr;
  int32_t error = address->set(text, type, port);
  if (code) *code = error;
  return address;
}

}  // namespace Qvpf
