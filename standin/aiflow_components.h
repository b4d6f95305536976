#pragma once
// The stand-in's flow components: the definitions that /getcomponentdef answers (the flow's input and output first)
// and the diagram documents of seeded flows, written as the designer writes them.
#include "standin.h"

#include <string>

// The component definitions, in the service's order: FLOWINPUT, FLOWOUTPUT, then the components a flow is built of.
Json componentDefinitions();

// One element of a stored diagram: a rectangle with its component data (stored as JSON text).
Json diagramElement(const char *id, double x, const char *text, const Json &handlers, const Json &data,
                    double y = 200.0, double height = 350.0);
// The link from one element to another, with the arrow as the designer draws it.
Json diagramLink(const char *elementId);

// The seeded meeting-minutes flow: its input asks the knowledge base, the hits and the text go to a language model,
// whose answer is the output. Every link carries its parameter mapping.
std::string minutesFlowDocument();
