#pragma once

// One PostgreSQL server for the whole suite (starting one takes seconds); every test
// gets a database of its own. Tests skip, saying why, only where PostgreSQL is not
// installed; a server that is installed but fails to start is a failure.

#include "LocalPostgres.h"

#include <gtest/gtest.h>

#include <memory>

class SharedPostgres
{
public:
    static LocalPostgres *server()
    {
        static std::unique_ptr<LocalPostgres> instance;
        static QString failure;
        static bool tried = false;
        if (!tried) {
            tried = true;
            if (LocalPostgres::binDirectory().isEmpty())
                return nullptr;
            instance = std::make_unique<LocalPostgres>();
            if (!instance->start(&failure)) {
                instance.reset();
                ADD_FAILURE() << "PostgreSQL is installed but did not start: " << failure.toStdString();
            }
        }
        return instance.get();
    }
};

// A new database's URL, or a skip/failure recorded in the calling test.
#define VELMORA_NEW_DATABASE(url)                                                                                   \
    QString url;                                                                                                    \
    do {                                                                                                            \
        if (LocalPostgres::binDirectory().isEmpty())                                                                \
            GTEST_SKIP() << "PostgreSQL is not installed (apt-get install postgresql)";                             \
        LocalPostgres *server_ = SharedPostgres::server();                                                          \
        ASSERT_NE(server_, nullptr);                                                                                \
        QString why_;                                                                                               \
        url = server_->createDatabase(&why_);                                                                       \
        ASSERT_FALSE(url.isEmpty()) << why_.toStdString();                                                          \
    } while (false)
