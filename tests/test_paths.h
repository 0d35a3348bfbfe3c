// The folders and programs the tests reach in this build: the test sources'
// folder, the proxies' ports file, the programs and the procedure library
// the tests run, Free Pascal's stream decoder and the folder of the
// generated catalogues the test processes share (generated_catalogue.h).
// Their values are compiled in one generated source (test_paths.cpp in the
// build folder, from tests/CMakeLists.txt), so that no other test source
// depends on where the clone or its build folder is: a fresh clone reuses
// their objects from the compiler cache.
#pragma once

namespace qx::test::paths {
extern const char* const kTestSourceDir;
extern const char* const kProxiesEnv;
extern const char* const kDataServer;
extern const char* const kOrdersClient;
extern const char* const kTestProcedures;
extern const char* const kTpf0ToText;
extern const char* const kTestCatalogues;
}  // namespace qx::test::paths

#define QX_TEST_SOURCE_DIR (::qx::test::paths::kTestSourceDir)
#define QX_PROXIES_ENV (::qx::test::paths::kProxiesEnv)
#define QX_DATA_SERVER (::qx::test::paths::kDataServer)
#define QX_ORDERS_PROGRAM (::qx::test::paths::kOrdersClient)
#define QX_ORDERS_CLIENT (::qx::test::paths::kOrdersClient)
#define QX_TEST_PROCEDURES (::qx::test::paths::kTestProcedures)
#define QX_TPF0_TO_TEXT (::qx::test::paths::kTpf0ToText)
#define QX_TEST_CATALOGUES (::qx::test::paths::kTestCatalogues)
