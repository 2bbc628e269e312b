// The files of the provider's site that the server makes at start: per country
// folder the sign-up documents ("agb.rtf", "sign.rtf", "infos.rtf"), the tariff
// descriptions "tarif.dat", the FAQ archive "faq.zip" and the dial-in table
// archive "timetable.zip" (built by kalvar-tablewriter from a readable
// description), and in "update/" the update information files, the installers
// (kalvar-demo-installer beside the server when it is built) and their
// detached signatures "<installer>.sig" by the update CA, whose certificate
// goes to "update-ca.pem" in the server's folder.
// A document the configuration names itself ("doc = de/agb.rtf=FILE") wins.
#pragma once
#include <string>

#include "sim/provider/provider_options.h"

namespace provider {

// The text of "tarif.dat" for the configured tariffs (Windows-1252).
std::string TariffFileText(const ProviderOptions& opts);
// The text of an update information file.
std::string UpdateInfoText(const UpdateOffer& offer);

// Writes the site below opts.dir + "/site" and adds its documents to opts.docs.
// selfDir is the server's own folder, where kalvar-tablewriter and
// kalvar-demo-installer are looked for.
bool PrepareSite(ProviderOptions& opts, const std::string& selfDir, std::string& error);

}  // namespace provider
