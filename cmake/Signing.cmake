# Who signs the modules and the challenge definitions. A packager names the keys; any other build makes them in its own
# folder.

option(TELLERWORK_SIGN_MODULES "Put a detached signature beside each module" ON)
set(TELLERWORK_SIGNING_KEY "" CACHE FILEPATH "The private key (PEM) that signs the modules")
set(TELLERWORK_SIGNING_CERTIFICATE "" CACHE FILEPATH "Its certificate (PEM), which is built into the library")
set(TELLERWORK_CHALLENGE_KEY "" CACHE FILEPATH
    "The private key (PEM, RSA with 1024 bits) that signs the challenge definitions")
set(TELLERWORK_CHALLENGE_BANKS "" CACHE FILEPATH
    "The banks whose keys the library knows: a bank code and a key hash on each line")

find_program(OPENSSL_PROGRAM openssl REQUIRED)

if(NOT TELLERWORK_SIGNING_KEY AND NOT TELLERWORK_SIGNING_CERTIFICATE)
    set(TELLERWORK_SIGNING_KEY ${PROJECT_BINARY_DIR}/keys/modules.key)
    set(TELLERWORK_SIGNING_CERTIFICATE ${PROJECT_BINARY_DIR}/keys/modules.pem)
    if(NOT EXISTS ${TELLERWORK_SIGNING_CERTIFICATE})
        file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/keys)
        execute_process(
            COMMAND ${OPENSSL_PROGRAM} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650
                    -subj "/CN=Tellerwork local build" -keyout ${TELLERWORK_SIGNING_KEY}
                    -out ${TELLERWORK_SIGNING_CERTIFICATE}
            ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    endif()
elseif(NOT TELLERWORK_SIGNING_CERTIFICATE)
    message(FATAL_ERROR "TELLERWORK_SIGNING_KEY needs TELLERWORK_SIGNING_CERTIFICATE")
elseif(NOT TELLERWORK_SIGNING_KEY AND TELLERWORK_SIGN_MODULES)
    # A packager who signs elsewhere builds the certificate in and turns the signing off.
    message(FATAL_ERROR "TELLERWORK_SIGNING_CERTIFICATE needs TELLERWORK_SIGNING_KEY, or TELLERWORK_SIGN_MODULES OFF")
endif()

if(NOT TELLERWORK_CHALLENGE_KEY)
    set(TELLERWORK_CHALLENGE_KEY ${PROJECT_BINARY_DIR}/keys/challenges.key)
    if(NOT EXISTS ${TELLERWORK_CHALLENGE_KEY})
        file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/keys)
        execute_process(COMMAND ${OPENSSL_PROGRAM} genrsa -out ${TELLERWORK_CHALLENGE_KEY} 1024
                        ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    endif()
endif()

function(tellerwork_sign target)
    if(TELLERWORK_SIGN_MODULES)
        add_custom_command(TARGET ${target} POST_BUILD VERBATIM
            COMMAND ${OPENSSL_PROGRAM} smime -sign -binary -md sha256 -outform DER -inkey ${TELLERWORK_SIGNING_KEY}
                    -signer ${TELLERWORK_SIGNING_CERTIFICATE} -in $<TARGET_FILE:${target}>
                    -out $<TARGET_FILE:${target}>.p7s)
    endif()
endfunction()
