/*
 * Makes the random UUID texts that name listeners and holds the small part of the two listener
 * base classes that is not inline. A parameter listener draws its id when first asked, an
 * attribute listener while it is built. Each thread has its own generator, so drawing an id takes
 * no lock.
 */
#include "parameters/parameterlistener.h"

#include <QRandomGenerator>
#include <QUuid>

#include <array>
#include <cstdint>
#include <random>

QString NewRandomUuidText()
{
    thread_local std::mt19937_64 generator = [] {
        std::array<std::uint32_t, 8> seed{};
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        std::seed_seq sequence(seed.begin(), seed.end());
        return std::mt19937_64(sequence);
    }();
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t half = 0; half < 2; ++half) {
        std::uint64_t bits = generator();
        for (std::size_t i = 0; i < 8; ++i, bits >>= 8)
            bytes[half * 8 + i] = static_cast<std::uint8_t>(bits);
    }
    // Byte 6 keeps its low four bits and byte 8 its low six: 0xAB becomes 0x4B and 0xFF becomes
    // 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // the RFC 4122 variant
    const QUuid id = QUuid::fromRfc4122(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return id.toString(QUuid::WithoutBraces);
}

namespace {

QString NewListenerId()
{
    return NewRandomUuidText();
}

} // namespace

ParameterListener::ParameterListener(ParameterIdentifier identifier) : identifier(std::move(identifier)) {}

const QString& ParameterListener::GetListenerId() const
{
    // The empty text marks an id not drawn yet; filling it here changes a mutable member of a
    // const object.
    if (listenerId.isEmpty())
        listenerId = NewListenerId();
    return listenerId;
}

ParameterListener::~ParameterListener() = default;

ParameterAttributeListener::ParameterAttributeListener(QString deviceId, QString deviceGuid, QString path,
                                                       QString attributeKey)
    : deviceId(std::move(deviceId)),
      deviceGuid(std::move(deviceGuid)),
      path(std::move(path)),
      listenerId(NewListenerId()),
      attributeKey(std::move(attributeKey))
{}

ParameterAttributeListener::~ParameterAttributeListener() = default;
