// The demo service's data: one small organisation, kept in memory for the
// life of the stand-in process, so what one command creates the next one
// lists, changes and deletes. Every route runs with `mu` held.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "doc/value.hpp"
#include "standin/demo_api.hpp"

namespace nv::standin::demo {

/// An authorisation code waiting to be exchanged at the token endpoint.
struct PendingCode {
  std::string org, client_id, redirect_uri, code_challenge, scope;
  int64_t expires = 0;  // seconds since the epoch
};

/// A refresh token and whom it was granted to.
struct RefreshGrant {
  std::string org, client_id, scope;
};

struct Store {
  /// A store seeded with the demo organisation.
  Store();

  std::mutex mu;

  doc::Value organization;
  std::vector<doc::Value> clusters;
  std::map<std::string, std::vector<doc::Value>> fleets;  // by cluster id
  doc::Value contact;
  std::vector<doc::Value> credits, invoices, payment_methods;
  std::map<std::string, doc::Value> promotion_codes;  // unredeemed codes and the credit each gives
  std::vector<doc::Value> invites, users, tokens, feedback;
  std::vector<doc::Value> logs_filters, metrics_filters;
  doc::Value logs_settings, metrics_settings;
  std::vector<doc::Value> repositories;
  std::map<std::string, std::vector<doc::Value>> tags;  // by "region/repository"
  std::vector<doc::Value> roadmap, suggestions;
  std::vector<doc::Value> tickets;
  struct Attachment {
    std::string ticket_id, filename, content_type, content;
  };
  std::map<std::string, Attachment> attachments;  // by attachment id

  // The authorisation server's side.
  std::map<std::string, PendingCode> codes;
  std::map<std::string, RefreshGrant> refresh_tokens;
  std::set<std::string> access_tokens;

  /// A fresh UUID (version 4 layout).
  std::string NewId();
  /// `prefix` followed by `n` random characters of [a-z0-9].
  std::string NewSecret(std::string_view prefix, int n = 32);
  /// The current time as RFC 3339 UTC, to the second.
  static std::string Now();
  static int64_t EpochSeconds();

  /// Whether an API request may pass with this bearer token: the one every
  /// access-token profile gets, or one given out to a browser login or refresh.
  bool Accepts(std::string_view bearer) const;

 private:
  std::mt19937_64 rng_;
};

/// The bearer token every client-credentials grant receives.
inline constexpr std::string_view kDemoAccessToken = "demo-token";
/// The organisation the demo is seeded with.
inline constexpr std::string_view kDemoOrganization = kDemoOrganizationId;

}  // namespace nv::standin::demo
