# Build settings: hosts, application ids and shared texts. Each is a cache variable compiled into one generated
# header and can be overridden at run time by the environment variable LUMORA_<NAME>.
set(LUMORA_SETTINGS
    PRODUCTION_HOST "api.lumora.example.com"
    DEBUG_HOST "debug-api.lumora.example.com"
    PRODUCTION_DOMAIN "lumora.example.com"
    INITIAL_SERVER_HOST "api.lumora.example.com"
    PRODUCTION_WECHAT_APPID "wx_lumora_production"
    DEFAULT_WECHAT_APPID "wx_lumora_default"
    PRIVACY_TERMS_HOST "www.lumora.example.com"
    MONITOR_HOST "monitor.lumora.example.com"
    DEFAULT_LOCALE "zh"
    EMAIL_SIGN_TEXT "LumoraMailSign16"
    WECHAT_OPEN_HOST "open.weixin.qq.com"
    WECHAT_LONGPOLL_HOST "lp.open.weixin.qq.com"
    WECHAT_REDIRECT_HOST "www.lumora.example.com"
    MOBILE_WECHAT_APPID "wx_lumora_mobile"
    UNIVERSAL_LINK "https://www.lumora.example.com/app/"
    AUDIO_SERVER_HOST "audio.lumora.example.com"
    AUDIO_SERVER_PORT "8701"
    AUDIO_FRAME_MAX "1048576"
    MAX_STREAM_LINE_BYTES "8388608"
    MAX_REPLY_BYTES "67108864"
    CACHE_FILE_MAX_BYTES "536870912"
    CACHE_MIN_BYTES_PER_SECOND "1024"
    CACHE_RATE_WINDOW_SECONDS "60"
    CACHE_PLAYLIST_MAX_SEGMENTS "10000"
    CACHE_PLAYLIST_MAX_SECONDS "86400"
    REQUEST_TIMEOUT_SECONDS "120"
    EXTRA_CA_FILE ""
    FILING_TEXT_ZH "京ICP备00000000号-1"
    FILING_TEXT_EN "ICP Filing No. 00000000-1"
    EMPLOYEE_KEEP_PASSWORD "gnfioylg!"
    EMPLOYEE_DEFAULT_PASSWORD "907531"
)
set(_entries "")
list(LENGTH LUMORA_SETTINGS _n)
math(EXPR _last "${_n} - 1")
foreach(_i RANGE 0 ${_last} 2)
    math(EXPR _j "${_i} + 1")
    list(GET LUMORA_SETTINGS ${_i} _name)
    list(GET LUMORA_SETTINGS ${_j} _default)
    set(LUMORA_${_name} "${_default}" CACHE STRING "Build setting ${_name}")
    string(APPEND _entries "    {\"${_name}\", \"${LUMORA_${_name}}\"},\n")
endforeach()
set(LUMORA_SETTINGS_ENTRIES "${_entries}")
set(LUMORA_SETTINGS_HEADER ${CMAKE_BINARY_DIR}/generated/lumora_settings_table.h)
configure_file(${CMAKE_SOURCE_DIR}/cmake/lumora_settings_table.h.in ${LUMORA_SETTINGS_HEADER} @ONLY)
