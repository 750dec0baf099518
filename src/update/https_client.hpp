#pragma once
// The HTTPS client of the update thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "update/pass.hpp"

namespace nappity::update {

// TLS certificates are verified and only https addresses are fetched, redirects included.
// trusted_ca_file, when given, is the only trust anchor (tests with their own certificate
// authority); otherwise the system's trust store is used. The client belongs to the thread
// that made it and does its work on a main context of its own.
std::unique_ptr<HttpClient> make_https_client(const std::string& user_agent,
                                              const std::optional<std::filesystem::path>& trusted_ca_file = {});

}  // namespace nappity::update
