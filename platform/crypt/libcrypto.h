#pragma once

namespace Stand {

// Whether libcrypto could be loaded with every entry this area's keys and
// hashes use; loads it on the first call.
bool LibcryptoAvailable();

}  // namespace Stand
