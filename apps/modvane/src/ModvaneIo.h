// Descriptor helpers of the updater: whole writes, waits for a byte on the
// UART, and single SPI reads. Time-outs are in milliseconds on the
// monotonic clock (already scaled by the caller).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Writes all n bytes, waiting while a non-blocking device cannot take them;
// false on an error or when the time runs out first.
bool writeAll(int fd, const uint8_t* data, size_t n, int timeoutMs);
// Reads single bytes until one of the wanted ones arrives and returns it;
// other bytes are dropped (and counted in *dropped when given). -1 when the
// time runs out or the device fails.
int awaitByte(int fd, std::initializer_list<uint8_t> wanted, int timeoutMs, long* dropped = nullptr);
// The bytes the device holds now, at most limit of them, read without
// waiting.
std::vector<uint8_t> readPending(int fd, size_t limit);
// One read of the module's SPI device: the byte, or the idle byte when the
// device gives none.
uint8_t readSpiByte(int fd);
// Opens a UART at 115200 8N1, raw, non-blocking, input flushed; -1 when it
// cannot be opened.
int openUart(const std::string& path);
