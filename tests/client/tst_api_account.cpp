// Account, session and payment endpoints against the stand-in: request forms, results, written members and the
// failure convention.
#include "support/client_fixture.h"
#include "client/build_settings.h"
#include "client/credential_store.h"
#include "client/qx_common_crypto.h"
#include "client/qx_json.h"

class TestApiAccount : public QObject
{
    Q_OBJECT
    std::unique_ptr<ClientFixture> c;
    // Borrows the client from the fixture: the pointer holds from init to cleanup, which destroys
    // the fixture, so don't keep it across cases.
    Tovik_API *api() { return c->api.get(); }

private slots:
    // Qt Test runs this once before the first case, so the test environment is set up before a
    // ClientFixture is built.
    void initTestCase() { TestEnv::init(); }
    // Qt Test runs this before each data row too, not just once per slot, so every row of
    // requestForm starts with its own client.
    void init()
    {
        // Must come before the fixture: a client built first could start from what an earlier case
        // saved, such as the signed-out key.
        TestEnv::clearPreferences();
        c = std::make_unique<ClientFixture>();
        // Drops whatever the fixture's own setup may have logged, so that request counts in a case
        // cover just the calls the case makes.
        c->standin().clearLog();
    }
    void cleanup() { c.reset(); }

    // A row gives the number of its switch case in requestForm, the method, the path, the query
    // names and the JSON body. The number ties the two together: a new row needs a case with the
    // same number, or no call is made for it.
    void requestForm_data()
    {
        addRequestFormColumns();
        // setuseroption() takes no argument, so the body expected here comes from the options the
        // client already holds.
        QTest::newRow("setuseroption")
            << 0 << "POST"
            << "/setuseroption"
            << "access_token"
            << R"({"realtimeregnition":false,"realtimetranslate":false,"cloudregnition":true,"recognitionwithspeaker":false})";
        // The empty query column says that a login goes out without access_token. The & in the
        // captcha text needs no escaping, since it travels in JSON.
        QTest::newRow("userlogin")
            << 1 << "POST"
            << "/login"
            << ""
            << R"({"username":"demo","password":"demo","captcha_key":"k1","captcha_text":"a&b"})";
        // This row and the next make the same call; its last argument picks the path, false for
        // /login_page_code and true for /login_app_code.
        QTest::newRow("code exchange") << 2 << "GET"
                                       << "/login_page_code"
                                       << "code,state"
                                       << "";
        QTest::newRow("app code exchange") << 3 << "GET"
                                           << "/login_app_code"
                                           << "code,state"
                                           << "";
        QTest::newRow("applesign") << 4 << "POST"
                                   << "/applesign"
                                   << ""
                                   << R"({"identityToken":"x","user":"u"})";
        QTest::newRow("logout") << 5 << "GET"
                                << "/logout"
                                << "access_token"
                                << "";
        // With a push token and a platform the same logout goes to /setpushtoken and carries both,
        // where the bare logout() of the row above goes to /logout.
        QTest::newRow("logout push") << 6 << "GET"
                                     << "/setpushtoken"
                                     << "pushtoken,pushplatform,access_token"
                                     << "";
        QTest::newRow("updatePushToken") << 7 << "POST"
                                         << "/updatephonetoken"
                                         << "access_token"
                                         << R"({"token":"t1","devicetype":"ios","isnew":true})";
        QTest::newRow("registerUser") << 8 << "GET"
                                      << "/registeruser"
                                      << "email,nickname,password,code"
                                      << "";
        QTest::newRow("CheckUserRegExists") << 9 << "GET"
                                            << "/checkreguserexists"
                                            << "email"
                                            << "";
        QTest::newRow("deleteuserclouddata") << 10 << "GET"
                                             << "/deleteuser_clouddata"
                                             << "access_token"
                                             << "";
        QTest::newRow("deleteuserdbdata") << 11 << "GET"
                                          << "/deleteuser_dbdata"
                                          << "access_token"
                                          << "";
        QTest::newRow("checkbackenduser") << 12 << "GET"
                                          << "/checkbackenduser"
                                          << "access_token"
                                          << "";
        QTest::newRow("switchtobackend") << 13 << "GET"
                                         << "/backend/switchtobackend"
                                         << "access_token"
                                         << "";
        QTest::newRow("gettoplevelodmlist") << 14 << "GET"
                                            << "/backend/getodmlist"
                                            << "odmid,access_token"
                                            << "";
        // The text "null" stands for no user: the query then has no user parameter, while "u 1" in
        // the next row adds one.
        QTest::newRow("getallbenefits null") << 15 << "GET"
                                             << "/getallbenefits"
                                             << "access_token"
                                             << "";
        QTest::newRow("getallbenefits user") << 16 << "GET"
                                             << "/getallbenefits"
                                             << "user,access_token"
                                             << "";
        QTest::newRow("getorderlist") << 17 << "GET"
                                      << "/get_all_orders"
                                      << "access_token"
                                      << "";
        // An empty device id leaves devid out of the query altogether instead of sending it empty;
        // the next row passes an id and expects the name.
        QTest::newRow("get_pay_info no device") << 18 << "GET"
                                                << "/new_get_pay_info"
                                                << "productid,page,access_token"
                                                << "";
        QTest::newRow("get_pay_info device") << 19 << "GET"
                                             << "/new_get_pay_info"
                                             << "productid,page,devid,access_token"
                                             << "";
        // The map goes in the body and page in the query; like checkorders below, this call
        // carries no access_token.
        QTest::newRow("wechat_pay") << 20 << "POST"
                                    << "/wechat_pay"
                                    << "page"
                                    << R"({"productid":3,"price":9.9})";
        QTest::newRow("checkorders") << 21 << "GET"
                                     << "/checkorders"
                                     << "order_number"
                                     << "";
        // tick and sign are made at the time of the call, so the row can name them but not give
        // values; emailCodeIsSigned checks what they hold.
        QTest::newRow("sendEmailCode") << 22 << "GET"
                                       << "/sendemailcode"
                                       << "email,tick,sign"
                                       << "";
        QTest::newRow("swithtonormaluser") << 23 << "GET"
                                           << "/swithtonormaluser"
                                           << "access_token"
                                           << "";
    }
    // Makes the row's call, checks its result where the case has one to check, then has
    // checkRequestForm compare the logged request with the row's other columns. Some values are
    // read back at the end to show that escaping kept them whole.
    void requestForm()
    {
        QFETCH(int, which);
        // Taken before the call, because several cases change accessToken: logout empties it and
        // switchtobackend replaces it, yet the request was sent with the old one.
        const QString token = api()->accessToken;
        switch (which) {
        case 0:
            QVERIFY(runTask(api()->setuseroption()));
            break;
        case 1:
            QVERIFY(runTask(api()->userlogin("demo", "demo", "k1", "a&b")));
            break;
        case 2:
            // The code contains & and = on purpose: sent raw, code=c&=1 would split at the & and
            // arrive as just "c". Success is a non-empty token text.
            QVERIFY(!runTask(api()->getAccessTokenfromCode("c&=1", "st", false)).isEmpty());
            break;
        case 3:
            QVERIFY(!runTask(api()->getAccessTokenfromCode("c1", "st", true)).isEmpty());
            break;
        case 4:
            QVERIFY(runTask(api()->AppleSignCall(Json::parse(R"({"identityToken":"x","user":"u"})"))));
            break;
        case 5:
            QVERIFY(runTask(api()->logout()));
            break;
        case 6:
            QVERIFY(runTask(api()->logout("pt", "android")));
            break;
        case 7:
            QVERIFY(runTask(api()->updatePushToken("t1", "ios", true)));
            break;
        case 8:
            // A raw + in a query can be read back as a space and a raw & ends the value, so the
            // address and the password show whether both are escaped.
            QVERIFY(runTask(api()->registerUser("a+b@example.com", "昵称", "p&w", "123456")));
            break;
        case 9:
            QVERIFY(runTask(api()->CheckUserRegExists("taken@example.com")));
            break;
        case 10:
            QVERIFY(runTask(api()->deleteuserclouddata()));
            break;
        case 11:
            QVERIFY(runTask(api()->deleteuserdbdata()));
            break;
        case 12:
            // The result is not checked in this row, which is about the request;
            // checkbackenduserLoadsDealersInConsole looks at the flags the call sets.
            runTask(api()->checkbackenduser());
            break;
        case 13:
            QVERIFY(runTask(api()->switchtobackend()));
            break;
        case 14:
            QVERIFY(runTask(api()->gettoplevelodmlist()));
            break;
        case 15:
            QCOMPARE(runTask(api()->getallbenefits("null")).size(), size_t(2));
            break;
        case 16:
            QCOMPARE(runTask(api()->getallbenefits("u 1")).size(), size_t(2));
            break;
        case 17:
            QVERIFY(runTask(api()->getorderlist()));
            break;
        case 18:
            QVERIFY(!runTask(api()->get_pay_info(3, "")).empty());
            break;
        case 19:
            QVERIFY(!runTask(api()->get_pay_info(3, "860000000000001")).empty());
            break;
        case 20:
            // jStr gives a numeric code as digits, hence the comparison with the text "0".
            QCOMPARE(jStr(runTask(api()->wechat_pay(Json::parse(R"({"productid":3,"price":9.9})"))), "code"), "0");
            break;
        case 21:
            // No payment was started for this number, so false is the expected answer; the request
            // is logged all the same.
            QVERIFY(!runTask(api()->checkorders("LM1&2")));
            break;
        case 22:
            QVERIFY(runTask(api()->sendEmailCode("me@example.com")));
            break;
        case 23:
            QVERIFY(runTask(api()->swithtonormaluser(token)));
            break;
        }
        // Compares with the token saved above, not with the one the client holds now.
        const LoggedRequest r = c->checkRequestForm(token);
        // A failed check inside the helper returns from the helper alone, so without this test the
        // row would go on and compare values of a request that is already known to be wrong.
        if (QTest::currentTestFailed())
            return;
        // values arrive unchanged (percent-encoding)
        if (which == 2)
            QCOMPARE(r.param("code"), QString("c&=1"));
        if (which == 8) {
            QCOMPARE(r.param("email"), QString("a+b@example.com"));
            QCOMPARE(r.param("nickname"), QString("昵称"));
            QCOMPARE(r.param("password"), QString("p&w"));
        }
        // The caller passes no id; -1 is what the client fills in, the same id that its "No item"
        // entry has.
        if (which == 14)
            QCOMPARE(r.param("odmid"), QString("-1"));
        if (which == 16)
            QCOMPARE(r.param("user"), QString("u 1"));
        // page is not an argument of get_pay_info: the client adds "PC" itself, with or without a
        // device id.
        if (which == 18 || which == 19) {
            QCOMPARE(r.param("productid"), QString("3"));
            QCOMPARE(r.param("page"), QString("PC"));
        }
        if (which == 21)
            QCOMPARE(r.param("order_number"), QString("LM1&2"));
    }

    // A successful checkuser does more than fill userRecord: it also loads the options and saves
    // the session, the token to CredentialStore and the host and scheme to QSettings.
    void checkuserWritesSession()
    {
        QSettings prefs(QStringLiteral("Lumora"), QStringLiteral("Lumora"));
        const QString token = api()->accessToken;
        QVERIFY(runTask(api()->checkuser()));
        QCOMPARE(jStr(api()->userRecord, "username"), QString("演示用户"));
        // The avatar is kept as a full address, scheme and host in front of the path
        // /img/user.png, so it can be loaded as it stands.
        QCOMPARE(api()->avatarUrl, api()->scheme + "://" + api()->host + "/img/user.png");
        QCOMPARE(api()->accessToken, token);
        QCOMPARE(c->standin().requestsTo("/getuseroption").size(), 1);
        // The token may reach the store after checkuser has returned, so the store is polled
        // instead of being read once.
        QVERIFY(TestEnv::waitUntil([&] { return runTask(CredentialStore::read("accessToken")) == token; }));
        // prefs was opened before the call; sync makes it take in what the client's own QSettings
        // object has written since.
        prefs.sync();
        QCOMPARE(prefs.value("domain").toString(), api()->host);
        QCOMPARE(prefs.value("protocol").toString(), api()->scheme);
    }

    // The reply holds two options and the client adds recognitionwithspeaker as false. Comparing
    // the dumped text also fixes the order, with the added key last.
    void getuseroptionAddsSpeakerKey()
    {
        c->standin().state["userOptions"] = Json::parse(R"({"realtimeregnition":true,"cloudregnition":false})");
        runTask(api()->getuseroption());
        QCOMPARE(QString::fromStdString(api()->userOptions.dump()),
                 QString(R"({"realtimeregnition":true,"cloudregnition":false,"recognitionwithspeaker":false})"));
        // a refusal leaves the options as they were
        c->standin().failNext("/getuseroption", FailMode::Refuse);
        // Nothing is returned to check, so the case looks for the value loaded before:
        // realtimeregnition is still true.
        runTask(api()->getuseroption());
        QCOMPARE(api()->userOptions["realtimeregnition"], Json(true));
    }

    // The failure convention: network errors, statuses, plain text and refusals give the failure value; the message
    // rule holds where the routine keeps one.
    void failureConvention_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("message");
        QTest::newRow("status 500") << int(FailMode::Status500) << "Exception";
        QTest::newRow("plain text") << int(FailMode::PlainText) << "Exception";
        QTest::newRow("dropped") << int(FailMode::Cut) << "Exception";
        QTest::newRow("refused") << int(FailMode::Refuse) << "refused";
    }
    // Arms the same failure on every path first and then calls the routines one after another. An
    // armed failure waits until its path is asked for, so the order of the list doesn't matter,
    // but each path used below has to be in it.
    void failureConvention()
    {
        QFETCH(int, mode);
        QFETCH(QString, message);
        const auto m = FailMode(mode);
        const QString token = api()->accessToken;
        for (const char *path :
             {"/user", "/login", "/backend/switchtobackend", "/swithtonormaluser", "/get_all_orders", "/getallbenefits",
              "/new_get_pay_info", "/wechat_pay", "/login_page_code", "/checkorders", "/setuseroption"})
            c->standin().failNext(path, m);
        QVERIFY(!runTask(api()->checkuser()));
        // Cleared before each call that keeps a message, so that text left by the previous failure
        // can't satisfy the next comparison.
        api()->msg.clear();
        QVERIFY(!runTask(api()->userlogin("demo", "demo", "", "")));
        QCOMPARE(api()->msg, message);
        api()->msg.clear();
        QVERIFY(!runTask(api()->switchtobackend()));
        QCOMPARE(api()->msg, message);
        // The token is replaced once the switch has succeeded, so after a failed one the client is
        // still signed in as before.
        QCOMPARE(api()->accessToken, token);
        api()->msg.clear();
        // Unlike switchtobackend, this call puts the token it was given in place even when the
        // request fails: the client ends up with "kept-token". The original is set back below,
        // since the last check compares with it.
        QVERIFY(!runTask(api()->swithtonormaluser("kept-token")));
        QCOMPARE(api()->msg, message);
        QCOMPARE(api()->accessToken, QString("kept-token"));
        api()->accessToken = token;
        QVERIFY(!runTask(api()->getorderlist()));
        QVERIFY(runTask(api()->getallbenefits("null")).empty());
        // the payment routines hand a refusal on whole (the orders page reads it); a failed request is empty
        const Json info = runTask(api()->get_pay_info(1, ""));
        const Json order = runTask(api()->wechat_pay(Json::object()));
        // replyOk must reject both shapes of failure: the refusal with its own non-zero code, and
        // the empty map that has no code at all.
        QVERIFY(!Tovik_API::replyOk(info) && !Tovik_API::replyOk(order));
        // So a caller can tell the two apart: not empty means the service answered and refused,
        // empty means there was no usable answer.
        QCOMPARE(info.empty(), m != FailMode::Refuse);
        QCOMPARE(order.empty(), m != FailMode::Refuse);
        QVERIFY(runTask(api()->getAccessTokenfromCode("c", "s", false)).isEmpty());
        QVERIFY(!runTask(api()->checkorders("x")));
        QVERIFY(!runTask(api()->setuseroption()));
        QCOMPARE(api()->accessToken, token);
    }

    // Success needs the number 0 as code. A reply with the text "0" counts as a failure, although
    // it looks the same when printed.
    void codeAsTextIsFailure()
    {
        c->standin().route("GET", "/checkorders", [](const HttpRequest &, Responder r) {
            Standin::sendJson(r, Json::parse(R"({"code":"0","msg":"text code"})"));
        });
        QVERIFY(!runTask(api()->checkorders("LM1")));
    }

    // Goes to the console and back. Each switch gives the client a token from the service, and the
    // prefixes "backend-" and "user-" tell which kind it holds.
    void backOfficeSwitch()
    {
        const QString normal = api()->accessToken;
        QVERIFY(runTask(api()->switchtobackend()));
        const QString backend = api()->accessToken;
        QVERIFY(backend.startsWith("backend-"));
        QVERIFY(runTask(api()->swithtonormaluser(normal)));
        // The way back is asked for with the normal token passed in, not with the backend token
        // the client holds at that moment.
        QCOMPARE(c->only("/swithtonormaluser").param("access_token"), normal);
        QVERIFY(api()->accessToken != backend);
        QVERIFY(api()->accessToken.startsWith("user-"));
    }

    // Covers the three outcomes of the check in turn: not a back-office user, a back-office user
    // in console mode, and a failed request.
    void checkbackenduserLoadsDealersInConsole()
    {
        c->standin().state["backendUser"] = false;
        runTask(api()->checkbackenduser());
        QVERIFY(!api()->isBackendUser);
        QCOMPARE(api()->selectedOdmId, -1);
        // For a user without back-office rights the dealer list isn't asked for at all.
        QVERIFY(c->standin().requestsTo("/backend/getodmlist").isEmpty());

        c->standin().state["backendUser"] = true;
        // the dealer rows this test expects (the console's routes seed rows of their own)
        c->standin().table("odms") =
            Json::parse(R"([[1,"华东经销商","上海"],[2,"North Dealer","Beijing"]])");
        // Set before the check, because the check itself fetches the dealer list when the user
        // qualifies and the client is in console mode.
        api()->isBackendMode = true;
        runTask(api()->checkbackenduser());
        QVERIFY(api()->isBackendUser);
        // Each dealer row is cut down to id and name, so the city is dropped, and a "No item"
        // entry with id -1 goes in front and becomes the selection.
        QCOMPARE(
            QString::fromStdString(api()->topOdmList.dump()),
            QString(R"([{"id":-1,"name":"No item"},{"id":1,"name":"华东经销商"},{"id":2,"name":"North Dealer"}])"));
        QCOMPARE(api()->selectedOdm["id"], Json(-1));
        QVERIFY(api()->topOdmLoaded);
        // the list loads once per client
        QVERIFY(runTask(api()->gettoplevelodmlist()));
        // With topOdmLoaded set, the second call answers true from memory, so the log still shows
        // one request.
        QCOMPARE(c->standin().requestsTo("/backend/getodmlist").size(), 1);

        // a failed check changes nothing
        api()->selectedOdmId = 5;
        c->standin().failNext("/checkbackenduser", FailMode::Status500);
        runTask(api()->checkbackenduser());
        QVERIFY(api()->isBackendUser);
        QCOMPARE(api()->selectedOdmId, 5);
    }

    // A log-out, from the console too, signs out for good: the token leaves the memory, both stored tokens are
    // removed and the next start ignores a token the store may still hold.
    void logoutRemovesBothStoredTokens()
    {
        // Both entries are written first; otherwise the empty reads below would prove nothing
        // about removal.
        QVERIFY(runTask(CredentialStore::write("accessToken", "normal-saved")));
        QVERIFY(runTask(CredentialStore::write("backend_accessToken", "backend-saved")));
        const QString inMemory = api()->accessToken;
        // Console mode is on for the log-out alone, to show that it clears the normal token as
        // well as the backend one.
        api()->isBackendMode = true;
        QVERIFY(runTask(api()->logout()));
        api()->isBackendMode = false;
        QVERIFY(api()->accessToken.isEmpty());
        QCOMPARE(runTask(CredentialStore::read("backend_accessToken")), QString());
        QCOMPARE(runTask(CredentialStore::read("accessToken")), QString());
        QVERIFY(!api()->storedTokenRemovalFailed);
        QSettings prefs(QStringLiteral("Lumora"), QStringLiteral("Lumora"));
        QVERIFY(!prefs.contains("domain"));
        // This mark outlives the client: a later start reads it and ignores a token that is still
        // in the store.
        QVERIFY(prefs.value(Tovik_API::kSignedOutKey).toBool());

        // a token left in the store is not used by the next client; a new sign-in counts again
        QVERIFY(runTask(CredentialStore::write("accessToken", "left-behind")));
        {
            // A second client stands for the next program start. savedSignInRead is awaited first,
            // so an empty token means that it was ignored and not merely unread.
            Tovik_API next(api()->host);
            runTask(next.savedSignInRead());
            QVERIFY(next.accessToken.isEmpty());
            next.accessToken = inMemory;
            // Saving a session with a token removes the signed-out mark, which is what makes the
            // new sign-in count at the start after it.
            next.saveSession();
        }
        prefs.sync();
        QVERIFY(!prefs.contains(Tovik_API::kSignedOutKey));
        api()->accessToken = inMemory; // the following cases run signed in
    }

    // Sends the same address twice. The differing ticks and signs show that each call makes fresh
    // ones, so a signature can't be a fixed value per address.
    void emailCodeIsSigned()
    {
        QVERIFY(runTask(api()->sendEmailCode("me@example.com")));
        QVERIFY(runTask(api()->sendEmailCode("me@example.com")));
        const auto requests = c->standin().requestsTo("/sendemailcode");
        QCOMPARE(requests.size(), 2);
        QStringList signs;
        for (const LoggedRequest &r : requests) {
            const QString tick = r.param("tick");
            QCOMPARE(tick.size(), 16);
            QString plain;
            // The key is the signing text with the 16-character tick behind it, and the encrypted
            // content is the address itself. A changed tick therefore changes the key too.
            QVERIFY(decryptHex(BuildSettings::emailSignText() + tick, r.param("sign"), &plain));
            QCOMPARE(plain, QString("me@example.com"));
            signs << r.param("sign");
        }
        QVERIFY(signs[0] != signs[1]);
        QVERIFY(requests[0].param("tick") != requests[1].param("tick"));
    }

    void emailCodeWithBadSigningText()
    {
        // Set while the client already exists: the signing text is looked up when the call is
        // made, not when the client is built.
        qputenv("LUMORA_EMAIL_SIGN_TEXT", "too-short");
        const bool ok = runTask(api()->sendEmailCode("me@example.com"));
        // Unset before the checks, because a failing QVERIFY leaves the function at once and the
        // bad text would stay for later cases.
        qunsetenv("LUMORA_EMAIL_SIGN_TEXT");
        QVERIFY(!ok);
        QVERIFY(c->standin().requestsTo("/sendemailcode").isEmpty());
    }

    // The service's own words for a refusal end up in msg, here for the code "000000", so a page
    // can show them.
    void registrationRefusalKeepsMessage()
    {
        api()->msg.clear();
        QVERIFY(!runTask(api()->registerUser("a@example.com", "n", "p", "000000")));
        QCOMPARE(api()->msg, QString("验证码错误"));
        QVERIFY(!runTask(api()->CheckUserRegExists("new@example.com")));
    }

    // Follows one order through the calls, each using what the last returned: payment info, the
    // order made from it, polling by its number, then the order list.
    void paymentRoundTrip()
    {
        const Json info = runTask(api()->get_pay_info(1, ""));
        const Json pay = runTask(api()->wechat_pay(info));
        const QString number = jStr(pay, "order_number");
        QVERIFY(jStr(pay, "code_url").startsWith("weixin://"));
        // The first poll finds the order unpaid and the second finds it paid, so false means "not
        // yet" here and a caller has to ask again.
        QVERIFY(!runTask(api()->checkorders(number)));
        QVERIFY(runTask(api()->checkorders(number)));
        QVERIFY(runTask(api()->getorderlist()));
        QCOMPARE(api()->orders.size(), size_t(1));
        QCOMPARE(jStr(api()->orders[0], "order_number"), number);
    }

    // One entry that is no object spoils the whole reply: the good first row isn't kept either. A
    // null in place of the list gives the same empty result.
    void benefitsMustBeMaps()
    {
        c->standin().route("GET", "/getallbenefits", [](const HttpRequest &, Responder r) {
            Standin::sendJson(r, Json::parse(R"({"code":0,"data":[{"benefit_id":1},"oops"]})"));
        });
        QVERIFY(runTask(api()->getallbenefits("null")).empty());
        c->standin().route("GET", "/getallbenefits", [](const HttpRequest &, Responder r) {
            Standin::sendJson(r, Json::parse(R"({"code":0,"data":null})"));
        });
        QVERIFY(runTask(api()->getallbenefits("null")).empty());
    }

    void doAgreePrivacyStoresPreference()
    {
        api()->doAgreePrivacy(true);
        QSettings prefs(QStringLiteral("Lumora"), QStringLiteral("Lumora"));
        // Two syncs in this order: the first writes out the client's change, the second makes this
        // test's own QSettings object read it.
        api()->prefs->sync();
        prefs.sync();
        QCOMPARE(prefs.value("agreePrivacy").toBool(), true);
        // The call writes the stored preference and leaves the client's member at false.
        QVERIFY(!api()->agreePrivacy);
    }
};

// Builds a main with QCoreApplication, which gives the network calls and timers an event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestApiAccount)
#include "tst_api_account.moc"
