// Test functions whose name ends in "AfterProof" rest on the link showing
// that it is back in step before an operation's first request (a known
// answer read first): late answers beyond a read's timeout, surplus behind
// an answer. They run as a CTest entry of their own, so that each entry
// stays short and a failure points at the part of the link it rests on.
//
// runTestFunctions runs the test object's functions: with "--after-proof"
// on the command line only the ...AfterProof ones, with function names
// those, otherwise every function but them.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMetaMethod>
#include <QObject>
#include <QtTest>

#include <vector>

inline int runTestFunctions(QObject& test, int argc, char* argv[])
{
    std::vector<QByteArray> arguments;
    bool afterProof = false;
    bool named = false;
    for (int i = 0; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--after-proof") {
            afterProof = true;
            continue;
        }
        // A name of a function (not an option, nor an option's value).
        static const QByteArrayList valued = {"-o", "-maxwarnings", "-eventdelay", "-keydelay",
                                              "-mousedelay", "-seed", "-repeat"};
        if (i > 0 && !a.startsWith('-') && !valued.contains(QByteArray(argv[i - 1])))
            named = true;
        arguments.push_back(a);
    }
    if (!named) {
        const QMetaObject* meta = test.metaObject();
        for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
            const QMetaMethod method = meta->method(m);
            const QByteArray name = method.name();
            if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
                || method.parameterCount() != 0 || name.endsWith("_data") || name == "init"
                || name == "cleanup" || name == "initTestCase" || name == "cleanupTestCase")
                continue;
            if (name.endsWith("AfterProof") == afterProof)
                arguments.push_back(name);
        }
    }
    std::vector<char*> args;
    for (QByteArray& a : arguments)
        args.push_back(a.data());
    return QTest::qExec(&test, int(args.size()), args.data());
}
