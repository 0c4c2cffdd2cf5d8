# Keychain tests
