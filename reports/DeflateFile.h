#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <memory>
#include <string_view>

namespace velka {

// Raw deflate (the zip entry format) into a temporary file, fed in chunks, with the CRC-32 and the
// sizes the zip entry needs. finish() ends the stream on a byte boundary without a final block, so
// independently compressed pieces (a sheet's start, its rows, its end) concatenate into one entry.
class DeflateFile {
public:
    explicit DeflateFile(int level);
    ~DeflateFile();
    DeflateFile(const DeflateFile&) = delete;
    DeflateFile& operator=(const DeflateFile&) = delete;

    // Throws std::runtime_error when the temporary file cannot be written (a full disk, say).
    void write(std::string_view data);
    void finish();

    quint64 size() const { return m_size; }
    quint64 compressedSize() const { return m_compressedSize; }
    quint32 crc() const { return m_crc; }
    // The compressed bytes, for reading after finish(); null when nothing was written.
    QFile* file() { return m_file.get(); }

private:
    void drain(int flush);

    struct Stream;
    std::unique_ptr<Stream> m_z;
    std::unique_ptr<QTemporaryFile> m_file;
    QByteArray m_out;
    quint64 m_size = 0;
    quint64 m_compressedSize = 0;
    quint32 m_crc = 0;
    int m_level;
    bool m_finished = false;
};

// A whole piece in memory compressed the same way; final ends the entry.
QByteArray DeflateBuffer(std::string_view data, bool final, quint32* crc);
// CRC-32 of a then b, from the two CRCs and b's length.
quint32 CombineCrc(quint32 a, quint32 b, quint64 lengthOfB);

} // namespace velka
