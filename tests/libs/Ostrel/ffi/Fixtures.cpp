#include "Fixtures.h"

#include <onnx/onnx_pb.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace OstrelTests {

namespace {

QByteArray scriptHash(const char* path)
{
    QFile script(QString::fromUtf8(path));
    script.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(script.readAll(), QCryptographicHash::Sha1).toHex();
}

} // namespace

int runProgram(const std::string& commandLine)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.startCommand(QString::fromStdString(commandLine));
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::string scriptFixture(const std::string& folder, const std::string& arguments, const char* script)
{
    const QString path = QStringLiteral(OSTREL_FIXTURE_DIR "/") + QString::fromStdString(folder);
    const QString stamp = path + QStringLiteral("/.made-by");
    // Test processes run in parallel; one makes the fixture, the others wait.
    QDir().mkpath(QStringLiteral(OSTREL_FIXTURE_DIR));
    QLockFile lock(QStringLiteral(OSTREL_FIXTURE_DIR "/") + QString::fromStdString(folder) + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    lock.lock();
    const QByteArray hash = scriptHash(script) + " " + QByteArray::fromStdString(arguments);
    QFile stampFile(stamp);
    if (stampFile.open(QIODevice::ReadOnly) && stampFile.readAll() == hash)
        return path.toStdString();
    stampFile.close();
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args = { QString::fromUtf8(script) };
    args += QString::fromStdString(arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    args.replaceInStrings(QStringLiteral("{out}"), path);
    process.start(QStringLiteral("/usr/bin/python3"), args);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << script << " " << arguments << " failed";
        return path.toStdString();
    }
    if (stampFile.open(QIODevice::WriteOnly))
        stampFile.write(hash);
    return path.toStdString();
}

OstrelFfi::Onnx::Value readValue(const std::string& path)
{
    using OstrelFfi::Onnx::DataType;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    onnx::TensorProto proto;
    if (!proto.ParseFromString(bytes))
        throw std::runtime_error("cannot read tensor " + path);
    OstrelFfi::Onnx::Value v;
    v.shape.assign(proto.dims().begin(), proto.dims().end());
    const auto n = std::size_t(v.count());
    const auto& raw = proto.raw_data();
    switch (proto.data_type()) {
    case onnx::TensorProto::FLOAT:
        v.f.resize(n);
        std::memcpy(v.f.data(), raw.data(), n * 4);
        break;
    case onnx::TensorProto::INT64:
        v.type = DataType::Int64;
        v.i.resize(n);
        std::memcpy(v.i.data(), raw.data(), n * 8);
        break;
    case onnx::TensorProto::BOOL:
        v.type = DataType::Bool;
        for (std::size_t i = 0; i < n; ++i)
            v.i.push_back(raw[i] != 0);
        break;
    case onnx::TensorProto::INT32:
        v.type = DataType::Int32;
        for (std::size_t i = 0; i < n; ++i) {
            std::int32_t value;
            std::memcpy(&value, raw.data() + 4 * i, 4);
            v.i.push_back(value);
        }
        break;
    case onnx::TensorProto::INT8:
    case onnx::TensorProto::UINT8:
        v.type = proto.data_type() == onnx::TensorProto::INT8 ? DataType::Int8 : DataType::UInt8;
        v.q.assign(raw.begin(), raw.end());
        break;
    default:
        throw std::runtime_error("unexpected tensor type in " + path);
    }
    return v;
}

OstrelFfi::Tensor readTensor(const std::string& path)
{
    auto v = readValue(path);
    if (!v.isFloat())
        throw std::runtime_error("expected a float tensor in " + path);
    return OstrelFfi::Tensor { v.shape, std::vector<float>(v.f.begin(), v.f.end()) };
}

onnx::GraphProto* startModel(onnx::ModelProto& model, int opset)
{
    model.set_ir_version(8);
    auto* opsetImport = model.add_opset_import();
    opsetImport->set_domain("");
    opsetImport->set_version(opset);
    auto* graph = model.mutable_graph();
    graph->set_name("g");
    return graph;
}

} // namespace OstrelTests
