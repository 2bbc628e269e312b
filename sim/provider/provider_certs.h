// The test CA and the server certificate of the local provider server.
#pragma once
#include <string>

namespace provider {

// Writes a new CA ("ca.pem"), and a server certificate for 127.0.0.1 and
// localhost signed by it ("server.pem", key "server.key", mode 0600), into dir.
bool GenerateCertificates(const std::string& dir, std::string& error);

}  // namespace provider
