/*
 * Compresses data as raw deflate for zip entries. DeflateFile streams each write into a temporary
 * file while it tracks the CRC-32, the uncompressed size and the compressed size. The first
 * non-empty write creates the file and the zlib stream, and finish flushes them. DeflateBuffer
 * compresses one buffer in a single call, and CombineCrc joins the CRCs of consecutive pieces.
 */
#include "DeflateFile.h"

#include <QDir>

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace velka {

// Wraps z_stream so that zlib's type does not appear in the class declaration.
struct DeflateFile::Stream {
    z_stream z{};
};

namespace {

// The output buffer is 64 KiB; drain writes it to the file each time deflate fills it.
constexpr int kOutChunk = 64 * 1024;

void initRaw(z_stream& z, int level)
{
    // Negative window bits: raw deflate without the zlib header, as zip entries hold it.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib: deflateInit2 failed");
}

// Feeds the data in slices of at most 2^30 bytes because zlib's length type is 32-bit. Empty data
// returns the CRC passed in unchanged.
uLong crcOf(uLong crc, std::string_view data)
{
    while (!data.empty()) {
        const uInt n = uInt(std::min<size_t>(data.size(), 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), n);
        data.remove_prefix(n);
    }
    return crc;
}

} // namespace

DeflateFile::DeflateFile(int level) : m_level(level)
{}

// The stream is still open only when finish was never reached; finish ends it itself and resets
// the pointer.
DeflateFile::~DeflateFile()
{
    if (m_z)
        deflateEnd(&m_z->z);
}

void DeflateFile::write(std::string_view data)
{
    // An empty write returns before the finished check, so it does nothing even after finish.
    if (data.empty())
        return;
    if (m_finished)
        throw std::logic_error("DeflateFile: write after finish");
    // The temporary file and the stream are created only on the first data, so an object that is
    // never written costs neither.
    if (!m_z) {
        m_file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/velka-sheet-XXXXXX"));
        if (!m_file->open())
            throw std::runtime_error(
                QStringLiteral("Не удалось создать временный файл: %1").arg(m_file->errorString()).toStdString());
        m_z = std::make_unique<Stream>();
        initRaw(m_z->z, m_level);
        m_out.resize(kOutChunk);
    }
    // The CRC and size count the uncompressed input, which the zip entry header needs.
    m_crc = quint32(crcOf(m_crc, data));
    m_size += data.size();
    while (!data.empty()) {
        const uInt n = uInt(std::min<size_t>(data.size(), 1u << 30));
        m_z->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        m_z->z.avail_in = n;
        // Each slice is compressed completely before the next one is set up.
        drain(Z_NO_FLUSH);
        data.remove_prefix(n);
    }
}

void DeflateFile::drain(int flush)
{
    z_stream& z = m_z->z;
    // Repeats until deflate leaves room in the buffer and has consumed all input, writing out
    // every filled chunk.
    do {
        z.next_out = reinterpret_cast<Bytef*>(m_out.data());
        z.avail_out = uInt(m_out.size());
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR)
            throw std::runtime_error("zlib: deflate failed");
        const qint64 have = qint64(m_out.size()) - qint64(z.avail_out);
        if (have > 0 && m_file->write(m_out.constData(), have) != have)
            throw std::runtime_error(
                QStringLiteral("Не удалось записать временный файл: %1").arg(m_file->errorString()).toStdString());
        // Counts exactly the bytes written, so after finish this equals the temporary file's
        // length.
        m_compressedSize += quint64(have);
    } while (z.avail_out == 0 || z.avail_in > 0);
}

void DeflateFile::finish()
{
    // Finishing without any data only sets the flag, and no temporary file exists.
    if (m_finished || !m_z) {
        m_finished = true;
        return;
    }
    // A sync flush ends the output on a byte boundary with no final block, so more deflate data
    // can follow it in the same entry.
    drain(Z_SYNC_FLUSH);
    if (!m_file->flush())
        throw std::runtime_error(
            QStringLiteral("Не удалось записать временный файл: %1").arg(m_file->errorString()).toStdString());
    deflateEnd(&m_z->z);
    m_z.reset();
    m_out = QByteArray();
    m_finished = true;
}

QByteArray DeflateBuffer(std::string_view data, bool final, quint32* crc)
{
    z_stream z{};
    initRaw(z, Z_DEFAULT_COMPRESSION);
    QByteArray out;
    // deflateBound plus a margin ensures that a single deflate call fits all the output.
    out.resize(qsizetype(deflateBound(&z, uLong(data.size())) + 64));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
    const qsizetype have = out.size() - qsizetype(z.avail_out);
    deflateEnd(&z);
    // With final set, only Z_STREAM_END shows that the whole input was compressed and the stream
    // closed.
    if (rc == Z_STREAM_ERROR || (final && rc != Z_STREAM_END))
        throw std::runtime_error("zlib: deflate failed");
    out.resize(have);
    // The CRC is computed only when the caller asks for it.
    if (crc)
        *crc = quint32(crcOf(0, data));
    return out;
}

// Gives the CRC of the data covered by a followed by the data covered by b. For example, the CRC
// of "ab" is CombineCrc(crc of "a", crc of "b", 1).
quint32 CombineCrc(quint32 a, quint32 b, quint64 lengthOfB)
{
    return quint32(crc32_combine64(a, b, z_off64_t(lengthOfB)));
}

} // namespace velka
