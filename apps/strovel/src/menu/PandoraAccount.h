// What the Pandora screens share: the account states they read and write in
// the module's cache, and the service's addresses named in their texts.
#pragma once

// The module's cached Pandora account status: signed in, and the status the
// screens write to mark the account signed out ("Username or password is
// invalid.").
constexpr int kPandoraSignedIn = 0;
constexpr int kPandoraCredentialsInvalid = 2;

// Where a listener creates an account.
constexpr const char* kPandoraAccountAddress = "pandora.example.com";
