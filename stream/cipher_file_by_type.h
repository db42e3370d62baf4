// Encryption of a whole file with a password by cipher type (1 AES-CBC,
// 2 Twofish-CBC, 3 Blowfish-ECB; see crypto/cipher_by_type.h), streamed in
// chunks of 800,000 bytes so that memory stays small whatever the file's
// size. The output is what encryptBufferByType would make of the whole
// file (single padding), and decryptFileByType undoes it.
#pragma once

class LogBase;
class ProgressMonitor;

// Reads inPath, creates outPath (an existing file of that name is deleted
// first) and writes the ciphertext. Any type but 2 and 3 selects AES. The
// progress monitor, when given, is told about every chunk read (its abort
// answer is not consulted). An empty input file gives an empty output file.
//
// False, with the reason in log, when a file cannot be opened, read or
// written, when the input changes size while it is read, or when a chunk
// does not decrypt (input not whole blocks, a refused padding); the
// partial output file is then deleted, so that no half-made file is left
// looking like a result.
bool encryptFileByType(int type, int keyBits, const char* password, const char* inPath,
                       const char* outPath, ProgressMonitor* progress, LogBase& log);
bool decryptFileByType(int type, int keyBits, const char* password, const char* inPath,
                       const char* outPath, ProgressMonitor* progress, LogBase& log);
