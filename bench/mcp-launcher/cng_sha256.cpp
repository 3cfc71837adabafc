// cng_sha256.exe FILE...: the SHA-256 of each file through CNG alone, read in blocks of
// 256 KiB: the plain hash that jorv-mcp.exe's start is measured against under Wine.
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return 1;
  std::vector<unsigned char> buf(262144);
  for (int i = 1; i < argc; ++i) {
    HANDLE f = CreateFileW(argv[i], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 1;
    BCRYPT_HASH_HANDLE hash = nullptr;
    BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0);
    DWORD n = 0;
    while (ReadFile(f, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) && n > 0)
      BCryptHashData(hash, buf.data(), n, 0);
    unsigned char digest[32];
    BCryptFinishHash(hash, digest, sizeof digest, 0);
    BCryptDestroyHash(hash);
    CloseHandle(f);
    for (unsigned char b : digest) std::printf("%02x", b);
    std::printf("  %ls\n", argv[i]);
  }
  BCryptCloseAlgorithmProvider(alg, 0);
  return 0;
}
