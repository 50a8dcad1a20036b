// The headers nearly every test program includes, precompiled once in the
// sanitizer builds (CMakeLists.txt, nv_test_pch). Only GoogleTest and the
// standard library: our own headers change too often to be worth it.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>
